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
  const bool all =
      Load(gl.createShader, "glCreateShader") && Load(gl.shaderSource, "glShaderSource") &&
      Load(gl.compileShader, "glCompileShader") && Load(gl.deleteShader, "glDeleteShader") &&
      Load(gl.createProgram, "glCreateProgram") && Load(gl.attachShader, "glAttachShader") &&
      Load(gl.bindAttribLocation, "glBindAttribLocation") && Load(gl.linkProgram, "glLinkProgram") &&
      Load(gl.getProgramiv, "glGetProgramiv") && Load(gl.deleteProgram, "glDeleteProgram") &&
      Load(gl.useProgram, "glUseProgram") && Load(gl.genVertexArrays, "glGenVertexArrays") &&
      Load(gl.bindVertexArray, "glBindVertexArray") && Load(gl.deleteVertexArrays, "glDeleteVertexArrays") &&
      Load(gl.genBuffers, "glGenBuffers") && Load(gl.bindBuffer, "glBindBuffer") &&
      Load(gl.bufferData, "glBufferData") && Load(gl.deleteBuffers, "glDeleteBuffers") &&
      Load(gl.vertexAttribPointer, "glVertexAttribPointer") &&
      Load(gl.enableVertexAttribArray, "glEnableVertexAttribArray") && Load(gl.activeTexture, "glActiveTexture") &&
      Load(gl.blendFuncSeparate, "glBlendFuncSeparate") && Load(gl.blendEquationSeparate, "glBlendEquationSeparate") &&
      Load(gl.bindFramebuffer, "glBindFramebuffer") && Load(gl.drawBuffers, "glDrawBuffers") &&
      Load(gl.genFramebuffers, "glGenFramebuffers") && Load(gl.deleteFramebuffers, "glDeleteFramebuffers") &&
      Load(gl.framebufferTexture2D, "glFramebufferTexture2D") &&
      Load(gl.checkFramebufferStatus, "glCheckFramebufferStatus") && Load(gl.blitFramebuffer, "glBlitFramebuffer");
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

// The framebuffer pixels (rows from the bottom) the triangles cover, a
// pixel wider on each side, within the drawable; width 0 when none.
void CornersBox(const TextCorner* corners, int count, bool yDown, int width, int height, CoreKept& box) {
  float left = 1, right = -1, bottom = 1, top = -1;
  for (int i = 0; i < count; ++i) {
    const float y = yDown ? -corners[i].y : corners[i].y;
    left = corners[i].x < left ? corners[i].x : left;
    right = corners[i].x > right ? corners[i].x : right;
    bottom = y < bottom ? y : bottom;
    top = y > top ? y : top;
  }
  auto pixel = [](float clip, int size) { return (clip + 1.0f) * 0.5f * static_cast<float>(size); };
  int x0 = static_cast<int>(pixel(left, width)) - 1, x1 = static_cast<int>(pixel(right, width)) + 2;
  int y0 = static_cast<int>(pixel(bottom, height)) - 1, y1 = static_cast<int>(pixel(top, height)) + 2;
  x0 = x0 < 0 ? 0 : x0;
  y0 = y0 < 0 ? 0 : y0;
  x1 = x1 > width ? width : x1;
  y1 = y1 > height ? height : y1;
  box.x = x0;
  box.y = y0;
  box.width = x1 > x0 && y1 > y0 ? x1 - x0 : 0;
  box.height = box.width ? y1 - y0 : 0;
}

// kept's texture and framebuffer, at least w x h; false when refused. With
// unit 0 active, the default draw framebuffer bound (left bound), the
// texture left bound on unit 0 (Restore sets the game's back).
bool KeptStorage(CoreText& core, CoreKept& kept, int w, int h) {
  const CoreGl& gl = core.gl;
  if (!kept.framebuffer) {
    gl.genFramebuffers(1, &kept.framebuffer);
    glGenTextures(1, &kept.texture);
    if (!kept.framebuffer || !kept.texture) return false;
  }
  if (kept.textureWidth >= w && kept.textureHeight >= h) return true;
  // Grown only, so that a counter whose width changes does not reallocate.
  const int tw = w > kept.textureWidth ? w : kept.textureWidth, th = h > kept.textureHeight ? h : kept.textureHeight;
  gl.bindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
  glBindTexture(GL_TEXTURE_2D, kept.texture);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, tw, th, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  gl.bindFramebuffer(GL_DRAW_FRAMEBUFFER, kept.framebuffer);
  gl.framebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, kept.texture, 0);
  const bool complete = gl.checkFramebufferStatus(GL_DRAW_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
  gl.bindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
  if (!complete) return false;
  kept.textureWidth = tw;
  kept.textureHeight = th;
  return true;
}

// The default back buffer's pixels under box copied into kept, with the
// draw state already ours (scissor, sRGB, discard off, colour mask full,
// the default draw framebuffer bound); the read side set aside here.
void KeepPixels(CoreText& core, CoreKept& kept, const CoreKept& box, int width, int height) {
  kept.valid = false;
  if (core.keepFailed || box.width == 0) return;
  // A multisampled back buffer cannot be blitted back into.
  if (Integer(GL_SAMPLE_BUFFERS) != 0) return;
  const CoreGl& gl = core.gl;
  if (!KeptStorage(core, kept, box.width, box.height)) {
    core.keepFailed = true;
    return;
  }
  const GLint readFramebuffer = Integer(GL_READ_FRAMEBUFFER_BINDING);
  if (readFramebuffer) gl.bindFramebuffer(GL_READ_FRAMEBUFFER, 0);
  const GLint readBuffer = Integer(GL_READ_BUFFER);
  if (readBuffer != GL_BACK) glReadBuffer(GL_BACK);
  gl.bindFramebuffer(GL_DRAW_FRAMEBUFFER, kept.framebuffer);
  gl.blitFramebuffer(box.x, box.y, box.x + box.width, box.y + box.height, 0, 0, box.width, box.height,
                     GL_COLOR_BUFFER_BIT, GL_NEAREST);
  gl.bindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
  if (readBuffer != GL_BACK) glReadBuffer(static_cast<GLenum>(readBuffer));
  if (readFramebuffer) gl.bindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(readFramebuffer));
  kept.x = box.x;
  kept.y = box.y;
  kept.width = box.width;
  kept.height = box.height;
  kept.windowWidth = width;
  kept.windowHeight = height;
  kept.valid = true;
}

}  // namespace

bool DrawCoreFrameText(CoreText& core, const GlContextCaps& caps, const GlyphAtlas& atlas, int width, int height,
                       const CounterText& text, int slot) {
  CoreKept& kept = core.kept[slot];
  kept.valid = false;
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
    for (GLenum capability : {GL_DEPTH_TEST, GL_STENCIL_TEST, GL_CULL_FACE, GL_SCISSOR_TEST, GL_RASTERIZER_DISCARD}) {
      glDisable(capability);
    }
    if (!caps.version.es) {
      glDisable(GL_FRAMEBUFFER_SRGB);
      glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    }
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    CoreKept box;
    CornersBox(corners, count, upperLeft, width, height, box);
    KeepPixels(core, kept, box, width, height);
    DrawTo(gl, caps, GL_BACK);
    gl.useProgram(core.program);
    gl.bindVertexArray(core.vertexArray);
    gl.bindBuffer(GL_ARRAY_BUFFER, core.buffer);
    gl.bufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(count * sizeof(TextCorner)), corners, GL_STREAM_DRAW);
    glBindTexture(GL_TEXTURE_2D, core.texture);
    if (gl.bindSampler) gl.bindSampler(0, 0);
    glEnable(GL_BLEND);
    // The game's destination alpha kept.
    gl.blendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ZERO, GL_ONE);
    gl.blendEquationSeparate(GL_FUNC_ADD, GL_FUNC_ADD);
    glViewport(0, 0, width, height);
    glDrawArrays(GL_TRIANGLES, 0, count);
  }
  Restore(gl, caps, saved);
  return made;
}

void PutCorePixelsBack(const CoreText& core, const GlContextCaps& caps, const CoreKept& kept) {
  if (!kept.framebuffer || kept.width == 0) return;
  const CoreGl& gl = core.gl;
  // Only what a blit depends on, set aside and back.
  const GLint drawFramebuffer = Integer(GL_DRAW_FRAMEBUFFER_BINDING);
  const GLint readFramebuffer = Integer(GL_READ_FRAMEBUFFER_BINDING);
  const GLboolean scissor = glIsEnabled(GL_SCISSOR_TEST), discard = glIsEnabled(GL_RASTERIZER_DISCARD);
  const GLboolean srgb = caps.version.es ? GL_FALSE : glIsEnabled(GL_FRAMEBUFFER_SRGB);
  GLboolean mask[4] = {};
  glGetBooleanv(GL_COLOR_WRITEMASK, mask);
  if (drawFramebuffer) gl.bindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
  const GLint drawBuffer = Integer(GL_DRAW_BUFFER0);
  if (drawBuffer != GL_BACK) DrawTo(gl, caps, GL_BACK);
  if (scissor) glDisable(GL_SCISSOR_TEST);
  if (discard) glDisable(GL_RASTERIZER_DISCARD);
  if (srgb) glDisable(GL_FRAMEBUFFER_SRGB);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  gl.bindFramebuffer(GL_READ_FRAMEBUFFER, kept.framebuffer);
  gl.blitFramebuffer(0, 0, kept.width, kept.height, kept.x, kept.y, kept.x + kept.width, kept.y + kept.height,
                     GL_COLOR_BUFFER_BIT, GL_NEAREST);
  gl.bindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(readFramebuffer));
  glColorMask(mask[0], mask[1], mask[2], mask[3]);
  if (srgb) glEnable(GL_FRAMEBUFFER_SRGB);
  if (discard) glEnable(GL_RASTERIZER_DISCARD);
  if (scissor) glEnable(GL_SCISSOR_TEST);
  if (drawBuffer != GL_BACK) DrawTo(gl, caps, static_cast<GLenum>(drawBuffer));
  if (drawFramebuffer) gl.bindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(drawFramebuffer));
}

void ReleaseCoreFrameText(CoreText& core) {
  // Names exist only where their functions were found.
  const CoreGl& gl = core.gl;
  for (CoreKept& kept : core.kept) {
    if (kept.framebuffer) gl.deleteFramebuffers(1, &kept.framebuffer);
    if (kept.texture) glDeleteTextures(1, &kept.texture);
  }
  if (core.program) gl.deleteProgram(core.program);
  if (core.vertexArray) gl.deleteVertexArrays(1, &core.vertexArray);
  if (core.buffer) gl.deleteBuffers(1, &core.buffer);
  if (core.texture) glDeleteTextures(1, &core.texture);
  core = {};
}
