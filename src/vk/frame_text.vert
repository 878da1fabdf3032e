#version 450
// The counter's quads, already in normalised device coordinates.
layout(location = 0) in vec2 position;
layout(location = 1) in vec2 atlasCoord;
layout(location = 0) out vec2 coord;

void main() {
  coord = atlasCoord;
  gl_Position = vec4(position, 0.0, 1.0);
}
