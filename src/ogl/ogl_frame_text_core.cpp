#include "ogl_frame_text_core.h"

#include <initializer_list>

#include "frame_text.h"

// As in the compatibility path: every call is valid in the context the caps
// describe, and glGetError is never read (it would swallow the game's).

namespace {

template <typename Fn>
bool Load(Fn& fn, const char* name) {
  fn = reinterpret_cast<Fn>(reinterpret_cast<void*>(wglGetProcAddress(name)));
  return fn != nullptr;
}

bool LoadCoreGl(CoreGl& gl, const GlContextCaps& caps) {
  const bool all = Load(gl.createShader, "glCreateShader") && Load(gl.shaderSource, "glShaderSource") &&
                   Load(gl.compileShader, "glCompileShader") && Load(gl.deleteShader, "glDeleteShader") &&
                   Load(gl.createProgram, "glCreateProgram") && Load(gl.attachShader, "glAttachShader") &&
                   Load(gl.bindAttribLocation, "glBindAttribLocation") && Load(gl.linkProgram, "glLinkProgram") &&
                   Load(gl.getProgramiv, "glGetProgramiv") && Load(gl.deleteProgram, "glDeleteProgram") &&
                   Load(gl.useProgram, "glUseProgram") && Load(gl.genVertexArrays, "glGenVertexArrays") &&
                   Load(gl.bindVertexArray, "glBindVertexArray") &&
                   Load(gl.deleteVertexArrays, "glDeleteVertexArrays") && Load(gl.genBuffers, "glGenBuffers") &&
                   Load(gl.bindBuffer, "glBindBuffer") && Load(gl.bufferData, "glBufferData") &&
                   Load(gl.deleteBuffers, "glDeleteBuffers") && Load(gl.vertexAttribPointer, "glVertexAttribPointer") &&
                   Load(gl.enableVertexAttribArray, "glEnableVertexAttribArray") &&
                   Load(gl.activeTexture, "glActiveTexture") && Load(gl.blendFuncSeparate, "glBlendFuncSeparate") &&
                   Load(gl.blendEquationSeparate, "glBlendEquationSeparate") &&
                   Load(gl.bindFramebuffer, "glBindFramebuffer") && Load(gl.drawBuffers, "glDrawBuffers");
  if (!all) return false;
  const bool samplers = caps.version.es ? caps.version.AtLeast(3, 0) : caps.version.AtLeast(3, 3);
  if (samplers && !Load(gl.bindSampler, "glBindSampler")) return false;
  return true;
}

GLint Integer(GLenum name) {
  GLint value = 0;
  glGetIntegerv(name, &value);
  return value;
}

// GLSL of the context's kind: 1.30 for OpenGL 3.0 and 3.1, 1.50 from 3.2,
// ES 3.00. The atlas's red channel is the coverage; the sampler's unit is
// 0, a uniform's default.
const char* VersionLine(const GlContextCaps& caps) {
  if (caps.version.es) return "#version 300 es\nprecision mediump float;\n";
  return caps.version.AtLeast(3, 2) ? "#version 150\n" : "#version 130\n";
}
constexpr char kVertexShader[] =
    "in vec2 position;\nin vec2 uv;\nout vec2 texel;\n"
    "void main() { texel = uv; gl_Position = vec4(position, 0.0, 1.0); }\n";
constexpr char kFragmentShader[] =
    "uniform sampler2D atlas;\nin vec2 texel;\nout vec4 colour;\n"
    "void main() { colour = vec4(0.0, 1.0, 0.0, texture(atlas, texel).r); }\n";
static_assert(kCounterColour == RGB(0, 255, 0));

GLuint Shader(const CoreGl& gl, GLenum type, const char* version, const char* body) {
  const GLuint shader = gl.createShader(type);
  if (!shader) return 0;
  const char* parts[] = {version, body};
  gl.shaderSource(shader, 2, parts, nullptr);
  gl.compileShader(shader);
  return shader;
}

// The program, linked with our attribute locations; 0 when it does not link.
GLuint MakeProgram(const CoreGl& gl, const GlContextCaps& caps) {
  const char* version = VersionLine(caps);
  const GLuint vs = Shader(gl, GL_VERTEX_SHADER, version, kVertexShader);
  const GLuint fs = Shader(gl, GL_FRAGMENT_SHADER, version, kFragmentShader);
  GLuint program = vs && fs ? gl.createProgram() : 0;
  if (program) {
    gl.attachShader(program, vs);
    gl.attachShader(program, fs);
    gl.bindAttribLocation(program, 0, "position");
    gl.bindAttribLocation(program, 1, "uv");
    gl.linkProgram(program);
    GLint linked = GL_FALSE;
    gl.getProgramiv(program, GL_LINK_STATUS, &linked);
    if (!linked) {
      gl.deleteProgram(program);
      program = 0;
    }
  }
  // Flagged for deletion with the program.
  if (vs) gl.deleteShader(vs);
  if (fs) gl.deleteShader(fs);
  return program;
}

// The game's state our draw changes, read before and set back after.
struct SavedState {
  GLint program, vertexArray, arrayBuffer, activeTexture, texture2d, sampler, drawFramebuffer, drawBuffer;
  GLint unpackBuffer, unpackAlignment, unpackRowLength, unpackSkipRows, unpackSkipPixels;
  GLint blendSrcRgb, blendDstRgb, blendSrcAlpha, blendDstAlpha, blendEquationRgb, blendEquationAlpha;
  GLint viewport[4];
  GLint polygonMode[2];
  GLboolean colorMask[4];
  GLboolean blend, depthTest, stencilTest, cullFace, scissorTest, srgb, rasterizerDiscard;
};

void Save(const CoreGl& gl, const GlContextCaps& caps, SavedState& s) {
  s.program = Integer(GL_CURRENT_PROGRAM);
  s.vertexArray = Integer(GL_VERTEX_ARRAY_BINDING);
  s.arrayBuffer = Integer(GL_ARRAY_BUFFER_BINDING);
  s.activeTexture = Integer(GL_ACTIVE_TEXTURE);
  gl.activeTexture(GL_TEXTURE0);
  s.texture2d = Integer(GL_TEXTURE_BINDING_2D);
  s.sampler = gl.bindSampler ? Integer(GL_SAMPLER_BINDING) : 0;
  s.drawFramebuffer = Integer(GL_DRAW_FRAMEBUFFER_BINDING);
  s.unpackBuffer = Integer(GL_PIXEL_UNPACK_BUFFER_BINDING);
  s.unpackAlignment = Integer(GL_UNPACK_ALIGNMENT);
  s.unpackRowLength = Integer(GL_UNPACK_ROW_LENGTH);
  s.unpackSkipRows = Integer(GL_UNPACK_SKIP_ROWS);
  s.unpackSkipPixels = Integer(GL_UNPACK_SKIP_PIXELS);
  s.blendSrcRgb = Integer(GL_BLEND_SRC_RGB);
  s.blendDstRgb = Integer(GL_BLEND_DST_RGB);
  s.blendSrcAlpha = Integer(GL_BLEND_SRC_ALPHA);
  s.blendDstAlpha = Integer(GL_BLEND_DST_ALPHA);
  s.blendEquationRgb = Integer(GL_BLEND_EQUATION_RGB);
  s.blendEquationAlpha = Integer(GL_BLEND_EQUATION_ALPHA);
  glGetIntegerv(GL_VIEWPORT, s.viewport);
  s.polygonMode[0] = s.polygonMode[1] = GL_FILL;
  if (!caps.version.es) glGetIntegerv(GL_POLYGON_MODE, s.polygonMode);
  glGetBooleanv(GL_COLOR_WRITEMASK, s.colorMask);
  s.blend = glIsEnabled(GL_BLEND);
  s.depthTest = glIsEnabled(GL_DEPTH_TEST);
  s.stencilTest = glIsEnabled(GL_STENCIL_TEST);
  s.cullFace = glIsEnabled(GL_CULL_FACE);
  s.scissorTest = glIsEnabled(GL_SCISSOR_TEST);
  s.srgb = caps.version.es ? GL_FALSE : glIsEnabled(GL_FRAMEBUFFER_SRGB);
  s.rasterizerDiscard = glIsEnabled(GL_RASTERIZER_DISCARD);
  // The draw buffer is the bound framebuffer's: the default one's is asked
  // with it bound (and set back before the game's framebuffer returns).
  if (s.drawFramebuffer) gl.bindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
  s.drawBuffer = Integer(GL_DRAW_BUFFER0);
}

void SetEnabled(GLenum capability, GLboolean enabled) {
  if (enabled) {
    glEnable(capability);
  } else {
    glDisable(capability);
  }
}

void DrawTo(const CoreGl& gl, const GlContextCaps& caps, GLenum buffer) {
  if (caps.version.es) {
    gl.drawBuffers(1, &buffer);
  } else {
    glDrawBuffer(buffer);
  }
}

void Restore(const CoreGl& gl, const GlContextCaps& caps, const SavedState& s) {
  SetEnabled(GL_BLEND, s.blend);
  SetEnabled(GL_DEPTH_TEST, s.depthTest);
  SetEnabled(GL_STENCIL_TEST, s.stencilTest);
  SetEnabled(GL_CULL_FACE, s.cullFace);
  SetEnabled(GL_SCISSOR_TEST, s.scissorTest);
  if (!caps.version.es) SetEnabled(GL_FRAMEBUFFER_SRGB, s.srgb);
  SetEnabled(GL_RASTERIZER_DISCARD, s.rasterizerDiscard);
  gl.blendFuncSeparate(static_cast<GLenum>(s.blendSrcRgb), static_cast<GLenum>(s.blendDstRgb),
                       static_cast<GLenum>(s.blendSrcAlpha), static_cast<GLenum>(s.blendDstAlpha));
  gl.blendEquationSeparate(static_cast<GLenum>(s.blendEquationRgb), static_cast<GLenum>(s.blendEquationAlpha));
  glViewport(s.viewport[0], s.viewport[1], s.viewport[2], s.viewport[3]);
  if (!caps.version.es) glPolygonMode(GL_FRONT_AND_BACK, static_cast<GLenum>(s.polygonMode[0]));
  glColorMask(s.colorMask[0], s.colorMask[1], s.colorMask[2], s.colorMask[3]);
  DrawTo(gl, caps, static_cast<GLenum>(s.drawBuffer));
  if (s.drawFramebuffer) gl.bindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(s.drawFramebuffer));
  glPixelStorei(GL_UNPACK_ALIGNMENT, s.unpackAlignment);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, s.unpackRowLength);
  glPixelStorei(GL_UNPACK_SKIP_ROWS, s.unpackSkipRows);
  glPixelStorei(GL_UNPACK_SKIP_PIXELS, s.unpackSkipPixels);
  gl.bindBuffer(GL_PIXEL_UNPACK_BUFFER, static_cast<GLuint>(s.unpackBuffer));
  if (gl.bindSampler) gl.bindSampler(0, static_cast<GLuint>(s.sampler));
  glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(s.texture2d));
  gl.activeTexture(static_cast<GLenum>(s.activeTexture));
  gl.bindBuffer(GL_ARRAY_BUFFER, static_cast<GLuint>(s.arrayBuffer));
  gl.bindVertexArray(static_cast<GLuint>(s.vertexArray));
  gl.useProgram(static_cast<GLuint>(s.program));
}

// Our objects, made with the game's state saved (unit 0 active, the default
// draw framebuffer bound); false when any is refused.
bool Make(CoreText& core, const GlContextCaps& caps, const GlyphAtlas& atlas) {
  const CoreGl& gl = core.gl;
  core.program = MakeProgram(gl, caps);
  if (!core.program) return false;
  gl.genVertexArrays(1, &core.vertexArray);
  gl.genBuffers(1, &core.buffer);
  glGenTextures(1, &core.texture);
  if (!core.vertexArray || !core.buffer || !core.texture) return false;
  gl.bindVertexArray(core.vertexArray);
  gl.bindBuffer(GL_ARRAY_BUFFER, core.buffer);
  gl.vertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, sizeof(TextCorner), nullptr);
  gl.vertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, sizeof(TextCorner),
                         reinterpret_cast<const void*>(2 * sizeof(float)));
  gl.enableVertexAttribArray(0);
  gl.enableVertexAttribArray(1);
  gl.bindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
  glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
  glBindTexture(GL_TEXTURE_2D, core.texture);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_R8, atlas.width(), atlas.height(), 0, GL_RED, GL_UNSIGNED_BYTE, atlas.coverage());
  return true;
}

}  // namespace

bool DrawCoreFrameText(CoreText& core, const GlContextCaps& caps, const GlyphAtlas& atlas, int width, int height,
                       const CounterText& text) {
  if (core.failed) return false;
  if (!core.loaded) {
    core.loaded = true;
    if (!LoadCoreGl(core.gl, caps)) {
      core.failed = true;
      return false;
    }
  }
  const CoreGl& gl = core.gl;
  // Transform feedback capturing would take our triangles.
  const bool feedbackQuery = caps.version.es ? caps.version.AtLeast(3, 0) : caps.version.AtLeast(4, 0);
  if (feedbackQuery) {
    GLboolean active = GL_FALSE, paused = GL_FALSE;
    glGetBooleanv(GL_TRANSFORM_FEEDBACK_ACTIVE, &active);
    glGetBooleanv(GL_TRANSFORM_FEEDBACK_PAUSED, &paused);
    if (active && !paused) return false;
  }
  // A lower-left clip origin is the default; an upper-left one flips y.
  const bool upperLeft = caps.clipControl && Integer(GL_CLIP_ORIGIN) == GL_UPPER_LEFT;
  const TargetMapping mapping =
      MapWindowToBackBuffer(static_cast<UINT>(width), static_cast<UINT>(height), nullptr, nullptr, nullptr);
  const UINT w = static_cast<UINT>(width), h = static_cast<UINT>(height);
  TextCorner corners[kMaxTextCorners];
  const int count = TextTriangles(atlas, text, mapping, upperLeft ? ClipSpaceYDown(w, h) : ClipSpaceYUp(w, h), corners);
  if (count == 0) return true;  // nothing visible: the frame carries it as it is

  SavedState saved;
  Save(gl, caps, saved);
  bool made = core.program != 0;
  if (!made) {
    made = Make(core, caps, atlas);
    if (!made) core.failed = true;
  }
  if (made) {
    DrawTo(gl, caps, GL_BACK);
    gl.useProgram(core.program);
    gl.bindVertexArray(core.vertexArray);
    gl.bindBuffer(GL_ARRAY_BUFFER, core.buffer);
    gl.bufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(count * sizeof(TextCorner)), corners, GL_STREAM_DRAW);
    glBindTexture(GL_TEXTURE_2D, core.texture);
    if (gl.bindSampler) gl.bindSampler(0, 0);
    for (GLenum capability : {GL_DEPTH_TEST, GL_STENCIL_TEST, GL_CULL_FACE, GL_SCISSOR_TEST, GL_RASTERIZER_DISCARD}) {
      glDisable(capability);
    }
    if (!caps.version.es) {
      glDisable(GL_FRAMEBUFFER_SRGB);
      glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    }
    glEnable(GL_BLEND);
    // The game's destination alpha kept.
    gl.blendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ZERO, GL_ONE);
    gl.blendEquationSeparate(GL_FUNC_ADD, GL_FUNC_ADD);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glViewport(0, 0, width, height);
    glDrawArrays(GL_TRIANGLES, 0, count);
  }
  Restore(gl, caps, saved);
  return made;
}

void ReleaseCoreFrameText(CoreText& core) {
  // Names exist only where their functions were found.
  const CoreGl& gl = core.gl;
  if (core.program) gl.deleteProgram(core.program);
  if (core.vertexArray) gl.deleteVertexArrays(1, &core.vertexArray);
  if (core.buffer) gl.deleteBuffers(1, &core.buffer);
  if (core.texture) glDeleteTextures(1, &core.texture);
  core = {};
}
