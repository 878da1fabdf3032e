#version 450
// The counter's colour with the atlas's coverage as alpha.
layout(binding = 0) uniform sampler2D atlas;
layout(push_constant) uniform Colour { vec4 colour; } text;
layout(location = 0) in vec2 coord;
layout(location = 0) out vec4 result;

void main() {
  result = vec4(text.colour.rgb, text.colour.a * texture(atlas, coord).r);
}
