// The counter drawn on a context without immediate mode (a core or
// forward-compatible profile, OpenGL ES 3): a program, vertex array and
// buffer of our own and the atlas as a texture, per context; every piece of
// state the draw changes saved and set back by hand (no glPushAttrib there).
#pragma once

#include <windows.h>
// windows.h first: gl.h needs its APIENTRY and WINGDIAPI.
#include <GL/gl.h>
#include <GL/glext.h>

#include "glyph_atlas.h"
#include "ogl_context_caps.h"

struct CoreGl {
  PFNGLCREATESHADERPROC createShader;
  PFNGLSHADERSOURCEPROC shaderSource;
  PFNGLCOMPILESHADERPROC compileShader;
  PFNGLDELETESHADERPROC deleteShader;
  PFNGLCREATEPROGRAMPROC createProgram;
  PFNGLATTACHSHADERPROC attachShader;
  PFNGLBINDATTRIBLOCATIONPROC bindAttribLocation;
  PFNGLLINKPROGRAMPROC linkProgram;
  PFNGLGETPROGRAMIVPROC getProgramiv;
  PFNGLDELETEPROGRAMPROC deleteProgram;
  PFNGLUSEPROGRAMPROC useProgram;
  PFNGLGENVERTEXARRAYSPROC genVertexArrays;
  PFNGLBINDVERTEXARRAYPROC bindVertexArray;
  PFNGLDELETEVERTEXARRAYSPROC deleteVertexArrays;
  PFNGLGENBUFFERSPROC genBuffers;
  PFNGLBINDBUFFERPROC bindBuffer;
  PFNGLBUFFERDATAPROC bufferData;
  PFNGLDELETEBUFFERSPROC deleteBuffers;
  PFNGLVERTEXATTRIBPOINTERPROC vertexAttribPointer;
  PFNGLENABLEVERTEXATTRIBARRAYPROC enableVertexAttribArray;
  PFNGLACTIVETEXTUREPROC activeTexture;
  PFNGLBLENDFUNCSEPARATEPROC blendFuncSeparate;
  PFNGLBLENDEQUATIONSEPARATEPROC blendEquationSeparate;
  PFNGLBINDFRAMEBUFFERPROC bindFramebuffer;
  PFNGLDRAWBUFFERSPROC drawBuffers;
  PFNGLBINDSAMPLERPROC bindSampler;  // null before 3.3 (ES 3.0 has it)
  PFNGLGENFRAMEBUFFERSPROC genFramebuffers;
  PFNGLDELETEFRAMEBUFFERSPROC deleteFramebuffers;
  PFNGLFRAMEBUFFERTEXTURE2DPROC framebufferTexture2D;
  PFNGLCHECKFRAMEBUFFERSTATUSPROC checkFramebufferStatus;
  PFNGLBLITFRAMEBUFFERPROC blitFramebuffer;
};

// The back buffer's pixels under one frame's text, in a texture of ours
// attached to a framebuffer of ours, put back after the swap (see
// ogl_frame_text.cpp for which buffer comes back when).
struct CoreKept {
  GLuint texture = 0, framebuffer = 0;
  int textureWidth = 0, textureHeight = 0;
  int x = 0, y = 0, width = 0, height = 0;  // framebuffer pixels, rows from the bottom
  int windowWidth = 0, windowHeight = 0;
  bool valid = false;
};
constexpr int kCoreKeptBuffers = 2;

// Per context: what was made on it (0: not yet); failed once, never again.
struct CoreText {
  bool loaded = false, failed = false;
  CoreGl gl{};
  GLuint program = 0, vertexArray = 0, buffer = 0, texture = 0;
  bool keepFailed = false;  // our framebuffer refused: the text drawn, nothing kept
  CoreKept kept[kCoreKeptBuffers];
};

// Draws text in the current context (caps.core) over its default
// framebuffer's back buffer, width x height pixels; false, with nothing of
// the context changed, when it cannot. The pixels under the text are kept
// in core.kept[slot] (not valid when they could not be).
bool DrawCoreFrameText(CoreText& core, const GlContextCaps& caps, const GlyphAtlas& atlas, int width, int height,
                       const CounterText& text, int slot);
// Right after a swap, with the context current: kept's pixels put back into
// the default framebuffer's back buffer (whether they are still due is the
// caller's), the game's state as it was.
void PutCorePixelsBack(const CoreText& core, const GlContextCaps& caps, const CoreKept& kept);
// With the context current: our objects deleted (a later frame makes them again).
void ReleaseCoreFrameText(CoreText& core);
