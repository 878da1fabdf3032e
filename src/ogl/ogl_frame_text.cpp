#include "ogl_frame_text.h"

#include <initializer_list>

#include "fallback_notes.h"
#include "frame_text.h"
#include "glyph_atlas.h"
#include "ogl_context_caps.h"
#include "ogl_frame_text_core.h"

// Every call below is valid in the context the caps describe, so that the
// game never reads an error of ours from glGetError; no error is read here
// either, since reading it would swallow one of the game's.

namespace {

// What the frame text keeps per context. Texture names belong to a share
// group, and contexts may share: each context gets its own texture all the
// same, known by the context's handle. An entry is used only on the thread
// its context is current on; the table's lock covers finding and filling.
// The back buffer's pixels under one frame's text, in a texture of ours,
// while the swap keeps the buffer (every pixel format but an exchanging
// one keeps it in practice, and an exchanging one brings it back a swap
// later): put back after the swap, so that a game that does not clear reads
// its own pixels.
struct KeptPixels {
  GLuint texture;
  int textureWidth, textureHeight;
  RECT box;  // window pixels, y down
  int windowWidth, windowHeight;
  bool valid;
};
constexpr int kMaxKeptBuffers = 2;

struct ContextText {
  HGLRC context;
  bool asked;  // caps queried
  GlContextCaps caps;
  GLuint texture;  // 0: not made yet, or released
  int buffers;     // 1, or 2 for a pixel format that exchanges its buffers
  unsigned swaps;
  KeptPixels kept[kMaxKeptBuffers];
  CoreText core;  // a context without immediate mode
};

constexpr int kContexts = 16;
SRWLOCK contextsLock = SRWLOCK_INIT;
ContextText contexts[kContexts];

// The entry of context, made when missing; null when the table is full (a
// game with that many live contexts gets the GDI text on the others).
ContextText* EntryOf(HGLRC context) {
  AcquireSRWLockExclusive(&contextsLock);
  ContextText* entry = nullptr;
  ContextText* free = nullptr;
  for (ContextText& e : contexts) {
    if (e.context == context) entry = &e;
    if (!e.context && !free) free = &e;
  }
  if (!entry && free) {
    *free = {};
    free->context = context;
    entry = free;
  }
  ReleaseSRWLockExclusive(&contextsLock);
  return entry;
}

// The entry of context, or null.
ContextText* ExistingEntry(HGLRC context) {
  AcquireSRWLockExclusive(&contextsLock);
  ContextText* entry = nullptr;
  for (ContextText& e : contexts) {
    if (e.context == context) entry = &e;
  }
  ReleaseSRWLockExclusive(&contextsLock);
  return entry;
}

GLint Integer(GLenum name) {
  GLint value = 0;
  glGetIntegerv(name, &value);
  return value;
}

constexpr int kMaxSavedDrawBuffers = 8;

// The game's bindings that glPushAttrib does not cover, or that it restores
// onto whatever framebuffer is bound at the pop.
struct Bindings {
  GLint activeTexture = GL_TEXTURE0;
  GLint texture2d = 0;
  GLint sampler = 0;
  GLint program = 0;
  GLint pipeline = 0;
  GLint drawFramebuffer = 0;
  GLint drawBufferCount = 0;  // 0: the default framebuffer's draw buffers left as they were
  GLenum drawBuffers[kMaxSavedDrawBuffers] = {};
};

// The checks that need no state changed: false when drawing now would fail
// or land in the wrong place (a display list being compiled, selection or
// feedback mode, a full stack, transform feedback capturing).
bool CanDrawNow(const GlContextCaps& caps) {
  if (Integer(GL_LIST_INDEX) != 0) return false;
  if (Integer(GL_RENDER_MODE) != GL_RENDER) return false;
  if (Integer(GL_ATTRIB_STACK_DEPTH) >= caps.maxAttribDepth) return false;
  if (Integer(GL_PROJECTION_STACK_DEPTH) >= caps.maxProjectionDepth) return false;
  if (Integer(GL_MODELVIEW_STACK_DEPTH) >= caps.maxModelviewDepth) return false;
  if (caps.transformFeedbackQuery) {
    GLboolean active = GL_FALSE, paused = GL_FALSE;
    glGetBooleanv(GL_TRANSFORM_FEEDBACK_ACTIVE, &active);
    glGetBooleanv(GL_TRANSFORM_FEEDBACK_PAUSED, &paused);
    if (active && !paused) return false;
  }
  return true;
}

// The texture targets that outrank GL_TEXTURE_2D, and GL_TEXTURE_2D itself
// unless keep2d, disabled on the active unit.
void DisableTextureTargets(const GlContextCaps& caps, bool keep2d) {
  glDisable(GL_TEXTURE_1D);
  if (!keep2d) glDisable(GL_TEXTURE_2D);
  if (caps.texture3d) glDisable(GL_TEXTURE_3D);
  if (caps.cubeMap) glDisable(GL_TEXTURE_CUBE_MAP);
  if (caps.rectangle) glDisable(GL_TEXTURE_RECTANGLE);
}

// The default framebuffer bound for drawing with its back buffer, and every
// program, pipeline and sampler set aside; the game's bindings kept in saved.
void BindOurTarget(const GlContextCaps& caps, Bindings& saved) {
  saved.texture2d = Integer(GL_TEXTURE_BINDING_2D);
  if (caps.bindSampler) {
    saved.sampler = Integer(GL_SAMPLER_BINDING);
    if (saved.sampler) caps.bindSampler(0, 0);
  }
  if (caps.useProgram) {
    saved.program = Integer(GL_CURRENT_PROGRAM);
    if (saved.program) caps.useProgram(0);
  }
  if (caps.bindProgramPipeline) {
    saved.pipeline = Integer(GL_PROGRAM_PIPELINE_BINDING);
    if (saved.pipeline) caps.bindProgramPipeline(0);
  }
  if (caps.bindFramebuffer) {
    saved.drawFramebuffer = Integer(GL_DRAW_FRAMEBUFFER_BINDING);
    if (saved.drawFramebuffer) caps.bindFramebuffer(caps.drawFramebufferTarget, 0);
  }
  // The draw buffers are the bound framebuffer's: asked with ours bound.
  // One buffer (GL_FRONT, GL_FRONT_AND_BACK, ...) goes back through
  // glDrawBuffer, which takes them all; several through glDrawBuffers,
  // which takes only single ones, as they read back then.
  const GLint first = Integer(GL_DRAW_BUFFER);
  GLint count = 1;
  saved.drawBuffers[0] = static_cast<GLenum>(first);
  if (caps.drawBuffers && Integer(GL_DRAW_BUFFER1) != GL_NONE) {
    const GLint most = caps.maxDrawBuffers < kMaxSavedDrawBuffers ? caps.maxDrawBuffers : kMaxSavedDrawBuffers;
    for (GLint i = 1; i < most; ++i) {
      saved.drawBuffers[i] = static_cast<GLenum>(Integer(GL_DRAW_BUFFER0 + i));
      if (saved.drawBuffers[i] != GL_NONE) count = i + 1;
    }
  }
  if (count == 1 && first == GL_BACK) return;
  saved.drawBufferCount = count;
  glDrawBuffer(GL_BACK);
}

void RestoreGameTarget(const GlContextCaps& caps, const Bindings& saved) {
  glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(saved.texture2d));
  if (saved.sampler) caps.bindSampler(0, static_cast<GLuint>(saved.sampler));
  if (saved.drawBufferCount == 1) glDrawBuffer(saved.drawBuffers[0]);
  if (saved.drawBufferCount > 1) caps.drawBuffers(saved.drawBufferCount, saved.drawBuffers);
  if (saved.drawFramebuffer)
    caps.bindFramebuffer(caps.drawFramebufferTarget, static_cast<GLuint>(saved.drawFramebuffer));
  if (saved.pipeline) caps.bindProgramPipeline(static_cast<GLuint>(saved.pipeline));
  if (saved.program) caps.useProgram(static_cast<GLuint>(saved.program));
}

// Fixed-function state for blended, textured, untransformed quads; all of
// it inside the pushed attributes. Unit 0 is active.
void SetOurPipeline(const GlContextCaps& caps, int width, int height) {
  for (GLenum capability : {GL_ALPHA_TEST, GL_DEPTH_TEST, GL_STENCIL_TEST, GL_SCISSOR_TEST, GL_CULL_FACE, GL_LIGHTING,
                            GL_FOG, GL_COLOR_LOGIC_OP, GL_POLYGON_STIPPLE, GL_POLYGON_SMOOTH, GL_TEXTURE_GEN_S,
                            GL_TEXTURE_GEN_T, GL_TEXTURE_GEN_R, GL_TEXTURE_GEN_Q}) {
    glDisable(capability);
  }
  if (caps.colorSum) glDisable(GL_COLOR_SUM);
  if (caps.vertexProgram) glDisable(GL_VERTEX_PROGRAM_ARB);
  if (caps.fragmentProgram) glDisable(GL_FRAGMENT_PROGRAM_ARB);
  if (caps.framebufferSrgb) glDisable(GL_FRAMEBUFFER_SRGB);
  if (caps.rasterizerDiscard) glDisable(GL_RASTERIZER_DISCARD);
  if (caps.depthBounds) glDisable(GL_DEPTH_BOUNDS_TEST_EXT);
  if (caps.multisample) {
    glDisable(GL_SAMPLE_ALPHA_TO_COVERAGE);
    glDisable(GL_SAMPLE_ALPHA_TO_ONE);
    glDisable(GL_SAMPLE_COVERAGE);
  }
  for (GLint plane = 0; plane < caps.maxClipPlanes; ++plane) glDisable(GL_CLIP_PLANE0 + plane);
  // Another unit's texture would modulate ours.
  if (caps.activeTexture) {
    for (GLint unit = 1; unit < caps.textureUnits; ++unit) {
      caps.activeTexture(GL_TEXTURE0 + unit);
      DisableTextureTargets(caps, false);
    }
    caps.activeTexture(GL_TEXTURE0);
  }
  DisableTextureTargets(caps, true);
  glEnable(GL_TEXTURE_2D);
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);

  glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  glEnable(GL_BLEND);
  if (caps.blendEquation) caps.blendEquation(GL_FUNC_ADD);
  // The game's destination alpha kept where the separate factors exist.
  if (caps.blendFuncSeparate) {
    caps.blendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ZERO, GL_ONE);
  } else {
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  }
  glViewport(0, 0, width, height);
}

// Window pixels, y down, over the whole client area; a lower-left clip
// origin is the default, an upper-left one (glClipControl) flips y.
void PushOurMatrices(const GlContextCaps& caps, int width, int height) {
  const bool upperLeft = caps.clipControl && Integer(GL_CLIP_ORIGIN) == GL_UPPER_LEFT;
  glMatrixMode(GL_TEXTURE);
  glPushMatrix();
  glLoadIdentity();
  glMatrixMode(GL_PROJECTION);
  glPushMatrix();
  glLoadIdentity();
  if (upperLeft) {
    glOrtho(0, width, 0, height, -1, 1);
  } else {
    glOrtho(0, width, height, 0, -1, 1);
  }
  glMatrixMode(GL_MODELVIEW);
  glPushMatrix();
  glLoadIdentity();
}

void PopOurMatrices() {
  glMatrixMode(GL_MODELVIEW);
  glPopMatrix();
  glMatrixMode(GL_PROJECTION);
  glPopMatrix();
  glMatrixMode(GL_TEXTURE);
  glPopMatrix();
}

// The atlas uploaded into a new texture, left bound on unit 0; 0 when the
// client attribute stack is full. The unpack state is the game's otherwise:
// pushed, set to plain rows, popped.
GLuint MakeAtlasTexture(const GlContextCaps& caps, const GlyphAtlas& atlas) {
  if (Integer(GL_CLIENT_ATTRIB_STACK_DEPTH) >= caps.maxClientAttribDepth) return 0;
  glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
  GLint unpackBuffer = 0;
  if (caps.unpackBuffer) {
    unpackBuffer = Integer(GL_PIXEL_UNPACK_BUFFER_BINDING);
    if (unpackBuffer) caps.bindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
  }
  glPixelStorei(GL_UNPACK_SWAP_BYTES, GL_FALSE);
  glPixelStorei(GL_UNPACK_LSB_FIRST, GL_FALSE);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
  glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  if (caps.unpackImageHeight) {
    glPixelStorei(GL_UNPACK_IMAGE_HEIGHT, 0);
    glPixelStorei(GL_UNPACK_SKIP_IMAGES, 0);
  }
  // Pixel transfer is in the pushed attributes (GL_PIXEL_MODE_BIT).
  glPixelTransferi(GL_MAP_COLOR, GL_FALSE);
  glPixelTransferf(GL_ALPHA_SCALE, 1.0f);
  glPixelTransferf(GL_ALPHA_BIAS, 0.0f);

  GLuint texture = 0;
  glGenTextures(1, &texture);
  glBindTexture(GL_TEXTURE_2D, texture);
  const GLint wrap = caps.clampToEdge ? GL_CLAMP_TO_EDGE : GL_CLAMP;
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrap);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrap);
  // One level, no mipmaps: complete with these filters.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_ALPHA8, atlas.width(), atlas.height(), 0, GL_ALPHA, GL_UNSIGNED_BYTE,
               atlas.coverage());
  if (unpackBuffer) caps.bindBuffer(GL_PIXEL_UNPACK_BUFFER, static_cast<GLuint>(unpackBuffer));
  glPopClientAttrib();
  return texture;
}

// Quads at whole pixels with texel-aligned atlas coordinates: each pixel
// samples one texel's centre, so the text is the atlas's own coverage.
void DrawQuads(const TextQuad* quads, int count) {
  glColor4ub(GetRValue(kCounterColour), GetGValue(kCounterColour), GetBValue(kCounterColour), 255);
  glBegin(GL_QUADS);
  for (int i = 0; i < count; ++i) {
    const TextQuad& q = quads[i];
    glTexCoord2f(q.u0, q.v0);
    glVertex2f(q.x0, q.y0);
    glTexCoord2f(q.u1, q.v0);
    glVertex2f(q.x1, q.y0);
    glTexCoord2f(q.u1, q.v1);
    glVertex2f(q.x1, q.y1);
    glTexCoord2f(q.u0, q.v1);
    glVertex2f(q.x0, q.y1);
  }
  glEnd();
}

// body run on the current context with our target and pipeline set, the
// game's state restored after it; false, with nothing changed, when it
// cannot run now.
template <typename Body>
bool WithOurState(const GlContextCaps& caps, int width, int height, Body body) {
  if (!CanDrawNow(caps)) return false;
  // Unit 0's texture matrix stack is the one pushed; the game's active unit
  // comes back last, after the attributes.
  Bindings saved;
  if (caps.activeTexture) {
    saved.activeTexture = Integer(GL_ACTIVE_TEXTURE);
    if (saved.activeTexture != GL_TEXTURE0) caps.activeTexture(GL_TEXTURE0);
  }
  if (Integer(GL_TEXTURE_STACK_DEPTH) >= caps.maxTextureDepth) {
    if (saved.activeTexture != GL_TEXTURE0) caps.activeTexture(static_cast<GLenum>(saved.activeTexture));
    return false;
  }

  glPushAttrib(GL_ALL_ATTRIB_BITS);
  BindOurTarget(caps, saved);
  SetOurPipeline(caps, width, height);
  PushOurMatrices(caps, width, height);
  const bool done = body();
  PopOurMatrices();
  RestoreGameTarget(caps, saved);
  glPopAttrib();
  if (saved.activeTexture != GL_TEXTURE0) caps.activeTexture(static_cast<GLenum>(saved.activeTexture));
  return done;
}

// The window pixels the quads cover, a pixel wider on each side, within
// the client area; empty when none.
RECT QuadsBox(const TextQuad* quads, int count, int width, int height) {
  RECT box{width, height, 0, 0};
  for (int i = 0; i < count; ++i) {
    const TextQuad& q = quads[i];
    box.left = q.x0 - 1 < box.left ? static_cast<LONG>(q.x0 - 1) : box.left;
    box.top = q.y0 - 1 < box.top ? static_cast<LONG>(q.y0 - 1) : box.top;
    box.right = q.x1 + 2 > box.right ? static_cast<LONG>(q.x1 + 2) : box.right;
    box.bottom = q.y1 + 2 > box.bottom ? static_cast<LONG>(q.y1 + 2) : box.bottom;
  }
  box.left = box.left < 0 ? 0 : box.left;
  box.top = box.top < 0 ? 0 : box.top;
  box.right = box.right > width ? width : box.right;
  box.bottom = box.bottom > height ? height : box.bottom;
  if (box.right <= box.left || box.bottom <= box.top) return RECT{};
  return box;
}

// Copies box of the default framebuffer's back buffer into kept's texture,
// with our target bound for drawing (the read side bound here), the pixel
// transfer plain (inside the pushed attributes). Leaves kept's texture bound.
void KeepPixels(const GlContextCaps& caps, KeptPixels& kept, const RECT& box, int width, int height) {
  kept.valid = false;
  const int w = box.right - box.left, h = box.bottom - box.top;
  if (w <= 0 || h <= 0) return;
  GLint readFramebuffer = 0;
  const bool separateRead = caps.bindFramebuffer && caps.drawFramebufferTarget == GL_DRAW_FRAMEBUFFER;
  if (separateRead) {
    readFramebuffer = Integer(GL_READ_FRAMEBUFFER_BINDING);
    if (readFramebuffer) caps.bindFramebuffer(GL_READ_FRAMEBUFFER, 0);
  }
  const GLint readBuffer = Integer(GL_READ_BUFFER);
  if (readBuffer != GL_BACK) glReadBuffer(GL_BACK);
  glPixelTransferi(GL_MAP_COLOR, GL_FALSE);
  for (GLenum scale : {GL_RED_SCALE, GL_GREEN_SCALE, GL_BLUE_SCALE, GL_ALPHA_SCALE}) glPixelTransferf(scale, 1.0f);
  for (GLenum bias : {GL_RED_BIAS, GL_GREEN_BIAS, GL_BLUE_BIAS, GL_ALPHA_BIAS}) glPixelTransferf(bias, 0.0f);
  if (!kept.texture) {
    glGenTextures(1, &kept.texture);
    glBindTexture(GL_TEXTURE_2D, kept.texture);
    const GLint wrap = caps.clampToEdge ? GL_CLAMP_TO_EDGE : GL_CLAMP;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrap);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrap);
    // Texel for pixel, no filtering: the pixels go back exactly.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  } else {
    glBindTexture(GL_TEXTURE_2D, kept.texture);
  }
  // Framebuffer rows count from the bottom.
  const GLint x = box.left, y = height - box.bottom;
  if (kept.textureWidth == w && kept.textureHeight == h) {
    glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, x, y, w, h);
  } else {
    glCopyTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, x, y, w, h, 0);
    kept.textureWidth = w;
    kept.textureHeight = h;
  }
  if (readBuffer != GL_BACK) glReadBuffer(static_cast<GLenum>(readBuffer));
  if (readFramebuffer) caps.bindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(readFramebuffer));
  kept.box = box;
  kept.windowWidth = width;
  kept.windowHeight = height;
  kept.valid = true;
}

// The whole drawing on the current context, the game's state restored.
bool DrawInContext(ContextText& entry, const GlyphAtlas& atlas, int width, int height, const TextQuad* quads,
                   int count) {
  return WithOurState(entry.caps, width, height, [&] {
    KeptPixels& kept = entry.kept[entry.swaps % entry.buffers];
    KeepPixels(entry.caps, kept, QuadsBox(quads, count, width, height), width, height);
    if (entry.texture) {
      glBindTexture(GL_TEXTURE_2D, entry.texture);
    } else {
      entry.texture = MakeAtlasTexture(entry.caps, atlas);
    }
    if (entry.texture) DrawQuads(quads, count);
    return entry.texture != 0;
  });
}

// kept's pixels drawn back where they came from, unblended.
void PutPixelsBack(const ContextText& entry, const KeptPixels& kept) {
  WithOurState(entry.caps, kept.windowWidth, kept.windowHeight, [&] {
    glDisable(GL_BLEND);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    glBindTexture(GL_TEXTURE_2D, kept.texture);
    const RECT& b = kept.box;
    const float u = static_cast<float>(b.right - b.left) / static_cast<float>(kept.textureWidth);
    const float v = static_cast<float>(b.bottom - b.top) / static_cast<float>(kept.textureHeight);
    // Texture rows from the bottom: the box's top row is the texture's last.
    glBegin(GL_QUADS);
    glTexCoord2f(0, v);
    glVertex2f(static_cast<float>(b.left), static_cast<float>(b.top));
    glTexCoord2f(u, v);
    glVertex2f(static_cast<float>(b.right), static_cast<float>(b.top));
    glTexCoord2f(u, 0);
    glVertex2f(static_cast<float>(b.right), static_cast<float>(b.bottom));
    glTexCoord2f(0, 0);
    glVertex2f(static_cast<float>(b.left), static_cast<float>(b.bottom));
    glEnd();
    return true;
  });
}

}  // namespace

bool DrawOglFrameText(HWND window, const CounterText& text) {
  if (frameTextOff || !window || text.count <= 0) return false;
  const GlyphAtlas* atlas = CounterGlyphAtlas();
  if (!atlas) {
    NoteFrameTextFallback(FrameTextFallback::kNoAtlas);
    return false;
  }
  const HGLRC context = wglGetCurrentContext();
  if (!context) return false;
  // The context draws to its current DC's window, which must be the one swapped.
  const HDC current = wglGetCurrentDC();
  if (!current || WindowFromDC(current) != window) return false;
  RECT client{};
  if (!GetClientRect(window, &client)) return false;
  const int width = client.right - client.left, height = client.bottom - client.top;
  if (width <= 0 || height <= 0) return false;
  ContextText* entry = EntryOf(context);
  if (!entry) {
    NoteFrameTextFallback(FrameTextFallback::kTableFull);
    return false;
  }
  if (!entry->asked) {
    entry->caps = QueryGlContextCaps(current, atlas->width(), atlas->height());
    PIXELFORMATDESCRIPTOR format{};
    const int index = GetPixelFormat(current);
    const bool exchanges = index > 0 && DescribePixelFormat(current, index, sizeof format, &format) &&
                           (format.dwFlags & PFD_SWAP_EXCHANGE);
    entry->buffers = exchanges ? 2 : 1;
    entry->asked = true;
  }
  if (entry->caps.core) {
    const int slot = static_cast<int>(entry->swaps % static_cast<unsigned>(entry->buffers));
    return DrawCoreFrameText(entry->core, entry->caps, *atlas, width, height, text, slot);
  }
  if (!entry->caps.drawable) {
    NoteFrameTextFallback(FrameTextFallback::kFormat);
    return false;
  }
  // The drawable is the client area: window pixels are target pixels.
  TextQuad quads[kMaxTextQuads];
  const int count = LayoutText(*atlas, text, 1.0f, 1.0f, quads);
  if (count == 0) return true;  // nothing visible to draw: the frame carries it as it is
  return DrawInContext(*entry, *atlas, width, height, quads, count);
}

void OglFramePresented(bool drawn, bool swapped) {
  const HGLRC context = wglGetCurrentContext();
  ContextText* entry = context ? ExistingEntry(context) : nullptr;
  if (!entry || !entry->asked || !(entry->caps.drawable || entry->caps.core)) return;
  static_assert(kCoreKeptBuffers == kMaxKeptBuffers);
  const bool core = entry->caps.core;
  auto valid = [&](unsigned slot) -> bool& {
    return core ? entry->core.kept[slot % entry->buffers].valid : entry->kept[slot % entry->buffers].valid;
  };
  if (!drawn) valid(entry->swaps) = false;
  // A swap that failed moved no buffer.
  if (swapped) ++entry->swaps;
  if (!valid(entry->swaps)) return;
  valid(entry->swaps) = false;
  const unsigned slot = entry->swaps % entry->buffers;
  const int windowWidth = core ? entry->core.kept[slot].windowWidth : entry->kept[slot].windowWidth;
  const int windowHeight = core ? entry->core.kept[slot].windowHeight : entry->kept[slot].windowHeight;
  const HDC dc = wglGetCurrentDC();
  RECT client{};
  if (!dc || !GetClientRect(WindowFromDC(dc), &client)) return;
  // A window of another size has a back buffer of another size.
  if (client.right != windowWidth || client.bottom != windowHeight) return;
  if (core) {
    PutCorePixelsBack(entry->core, entry->caps, entry->core.kept[slot]);
  } else {
    PutPixelsBack(*entry, entry->kept[slot]);
  }
}

void ReleaseOglFrameText(HGLRC context) {
  if (!context || wglGetCurrentContext() != context) return;
  AcquireSRWLockExclusive(&contextsLock);
  for (ContextText& e : contexts) {
    if (e.context != context) continue;
    if (e.texture) glDeleteTextures(1, &e.texture);
    e.texture = 0;
    for (KeptPixels& kept : e.kept) {
      if (kept.texture) glDeleteTextures(1, &kept.texture);
      kept = {};
    }
    ReleaseCoreFrameText(e.core);
  }
  ReleaseSRWLockExclusive(&contextsLock);
}

void ForgetOglFrameText(HGLRC context) {
  if (!context) return;
  AcquireSRWLockExclusive(&contextsLock);
  for (ContextText& e : contexts) {
    if (e.context == context) e = {};
  }
  ReleaseSRWLockExclusive(&contextsLock);
}
