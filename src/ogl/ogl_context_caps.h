// What an OpenGL context offers the frame text: whether it can draw in
// immediate mode at all, and which of the state beyond OpenGL 1.1 it has
// (so that every call the frame text makes is valid there and raises no
// error the game could read next).
#pragma once

#include <windows.h>
// windows.h first: gl.h needs its APIENTRY and WINGDIAPI.
#include <GL/gl.h>
#include <GL/glext.h>

struct GlVersion {
  int major = 0;
  int minor = 0;
  bool es = false;  // an OpenGL ES context ("OpenGL ES ..."), not desktop GL
  bool AtLeast(int wantMajor, int wantMinor) const {
    return major > wantMajor || (major == wantMajor && minor >= wantMinor);
  }
};

// The version of a GL_VERSION string ("4.5 (Compatibility Profile) Mesa",
// "OpenGL ES 3.2 ..."); 0.0 when it does not start with one.
GlVersion ParseGlVersion(const char* version);

// True when name is one whole word of a space-separated extension list.
bool HasGlExtension(const char* extensions, const char* name);

struct GlContextCaps {
  // False for a context without immediate mode (a core or forward-compatible
  // profile, OpenGL ES), a pixel format that is not double-buffered RGBA, or
  // an atlas beyond the largest texture; the other fields are then unset.
  bool drawable = false;
  // Not drawable so, but a desktop 3.0+ or ES 3.0+ context without immediate
  // mode on such a pixel format: drawn with a program of our own
  // (ogl_frame_text_core.h). Of the fields below only version and
  // clipControl are set then.
  bool core = false;
  GlVersion version;
  GLint maxAttribDepth = 0, maxClientAttribDepth = 0;
  GLint maxProjectionDepth = 0, maxModelviewDepth = 0, maxTextureDepth = 0;
  GLint maxClipPlanes = 0;
  GLint textureUnits = 1;  // fixed-function units
  GLint maxDrawBuffers = 1;
  // Texture targets that outrank GL_TEXTURE_2D on a unit when enabled.
  bool texture3d = false, cubeMap = false, rectangle = false;
  bool colorSum = false, multisample = false;
  bool vertexProgram = false, fragmentProgram = false;  // ARB assembly programs
  bool framebufferSrgb = false, rasterizerDiscard = false, depthBounds = false;
  bool transformFeedbackQuery = false;  // GL_TRANSFORM_FEEDBACK_ACTIVE can be asked
  bool clipControl = false;
  bool unpackBuffer = false;
  bool clampToEdge = false, unpackImageHeight = false;
  GLenum drawFramebufferTarget = 0;  // 0: no framebuffer objects
  PFNGLACTIVETEXTUREPROC activeTexture = nullptr;
  PFNGLBLENDEQUATIONPROC blendEquation = nullptr;
  PFNGLBLENDFUNCSEPARATEPROC blendFuncSeparate = nullptr;
  PFNGLUSEPROGRAMPROC useProgram = nullptr;
  PFNGLBINDPROGRAMPIPELINEPROC bindProgramPipeline = nullptr;
  PFNGLBINDFRAMEBUFFERPROC bindFramebuffer = nullptr;
  PFNGLBINDBUFFERPROC bindBuffer = nullptr;
  PFNGLBINDSAMPLERPROC bindSampler = nullptr;
  PFNGLDRAWBUFFERSPROC drawBuffers = nullptr;
};

// Asks the context current on this thread (drawing to dc, a window DC)
// what it offers, for an atlas of atlasWidth x atlasHeight texels. Makes
// only queries that are valid in the context found so far.
GlContextCaps QueryGlContextCaps(HDC dc, int atlasWidth, int atlasHeight);
