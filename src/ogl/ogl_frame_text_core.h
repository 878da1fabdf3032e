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
};

// Per context: what was made on it (0: not yet); failed once, never again.
struct CoreText {
  bool loaded = false, failed = false;
  CoreGl gl{};
  GLuint program = 0, vertexArray = 0, buffer = 0, texture = 0;
};

// Draws text in the current context (caps.core) over its default
// framebuffer's back buffer, width x height pixels; false, with nothing of
// the context changed, when it cannot.
bool DrawCoreFrameText(CoreText& core, const GlContextCaps& caps, const GlyphAtlas& atlas, int width, int height,
                       const CounterText& text);
// With the context current: our objects deleted (a later frame makes them again).
void ReleaseCoreFrameText(CoreText& core);
