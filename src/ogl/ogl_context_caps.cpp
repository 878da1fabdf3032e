#include "ogl_context_caps.h"

#include <cstring>
#include <type_traits>

GlVersion ParseGlVersion(const char* version) {
  GlVersion result;
  if (!version) return result;
  constexpr char kEs[] = "OpenGL ES";
  if (std::strncmp(version, kEs, sizeof kEs - 1) == 0) {
    result.es = true;
    version += sizeof kEs - 1;
    // "OpenGL ES-CM 1.1", "OpenGL ES 3.2"
    while (*version && (*version < '0' || *version > '9')) ++version;
  }
  int major = 0, minor = 0;
  const char* c = version;
  if (*c < '0' || *c > '9') return GlVersion{0, 0, result.es};
  while (*c >= '0' && *c <= '9') major = major * 10 + (*c++ - '0');
  if (*c++ != '.' || *c < '0' || *c > '9') return GlVersion{0, 0, result.es};
  while (*c >= '0' && *c <= '9') minor = minor * 10 + (*c++ - '0');
  result.major = major;
  result.minor = minor;
  return result;
}

bool HasGlExtension(const char* extensions, const char* name) {
  if (!extensions || !name || !*name) return false;
  const size_t length = std::strlen(name);
  for (const char* at = std::strstr(extensions, name); at; at = std::strstr(at + 1, name)) {
    const bool starts = at == extensions || at[-1] == ' ';
    const bool ends = at[length] == '\0' || at[length] == ' ';
    if (starts && ends) return true;
  }
  return false;
}

namespace {

// wglGetProcAddress of the current context; some drivers answer a failed
// look-up with a small number or -1 rather than null.
template <typename Fn>
Fn Proc(const char* name) {
  const auto address = reinterpret_cast<INT_PTR>(wglGetProcAddress(name));
  if (address >= -1 && address <= 3) return nullptr;
  return reinterpret_cast<Fn>(address);
}

template <typename Fn>
Fn Proc(const char* name, const char* alternative) {
  const Fn fn = Proc<Fn>(name);
  return fn ? fn : Proc<Fn>(alternative);
}

GLint Integer(GLenum name) {
  GLint value = 0;
  glGetIntegerv(name, &value);
  return value;
}

// A 3.1 context keeps immediate mode only with GL_ARB_compatibility, which
// only the indexed extension query names there.
bool HasCompatibilityExtension() {
  const auto getStringi = Proc<PFNGLGETSTRINGIPROC>("glGetStringi");
  if (!getStringi) return false;
  const GLint count = Integer(GL_NUM_EXTENSIONS);
  for (GLint i = 0; i < count; ++i) {
    const auto* name = reinterpret_cast<const char*>(getStringi(GL_EXTENSIONS, static_cast<GLuint>(i)));
    if (name && std::strcmp(name, "GL_ARB_compatibility") == 0) return true;
  }
  return false;
}

// True when the context has immediate mode (the fixed-function pipeline).
bool HasImmediateMode(const GlVersion& version) {
  if (version.es || version.major == 0) return false;
  if (version.major < 3) return true;
  // Asked only where the query exists: from 3.0 for the flags, 3.2 for the profile.
  if (Integer(GL_CONTEXT_FLAGS) & GL_CONTEXT_FLAG_FORWARD_COMPATIBLE_BIT) return false;
  if (version.AtLeast(3, 2)) return (Integer(GL_CONTEXT_PROFILE_MASK) & GL_CONTEXT_CORE_PROFILE_BIT) == 0;
  if (version.minor == 1) return HasCompatibilityExtension();
  return true;
}

}  // namespace

GlContextCaps QueryGlContextCaps(HDC dc, int atlasWidth, int atlasHeight) {
  GlContextCaps caps;
  PIXELFORMATDESCRIPTOR format{};
  const int index = GetPixelFormat(dc);
  if (index == 0 || !DescribePixelFormat(dc, index, sizeof format, &format)) return caps;
  if (format.iPixelType != PFD_TYPE_RGBA || (format.dwFlags & PFD_DOUBLEBUFFER) == 0) return caps;

  caps.version = ParseGlVersion(reinterpret_cast<const char*>(glGetString(GL_VERSION)));
  if (!HasImmediateMode(caps.version)) {
    // No glGetString(GL_EXTENSIONS) here: a core profile refuses it.
    const GlVersion& v = caps.version;
    const GLint maxTexture = v.AtLeast(3, 0) ? Integer(GL_MAX_TEXTURE_SIZE) : 0;
    caps.core = maxTexture >= atlasWidth && maxTexture >= atlasHeight;
    caps.clipControl = !v.es && v.AtLeast(4, 5);
    return caps;
  }
  const GlVersion& v = caps.version;
  const char* extensions = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
  auto has = [&](const char* name) { return HasGlExtension(extensions, name); };

  const GLint maxTexture = Integer(GL_MAX_TEXTURE_SIZE);
  if (maxTexture < atlasWidth || maxTexture < atlasHeight) return caps;
  caps.maxAttribDepth = Integer(GL_MAX_ATTRIB_STACK_DEPTH);
  caps.maxClientAttribDepth = Integer(GL_MAX_CLIENT_ATTRIB_STACK_DEPTH);
  caps.maxProjectionDepth = Integer(GL_MAX_PROJECTION_STACK_DEPTH);
  caps.maxModelviewDepth = Integer(GL_MAX_MODELVIEW_STACK_DEPTH);
  caps.maxTextureDepth = Integer(GL_MAX_TEXTURE_STACK_DEPTH);
  caps.maxClipPlanes = Integer(GL_MAX_CLIP_PLANES);

  caps.texture3d = v.AtLeast(1, 2) || has("GL_EXT_texture3D");
  caps.cubeMap = v.AtLeast(1, 3) || has("GL_ARB_texture_cube_map") || has("GL_EXT_texture_cube_map");
  caps.rectangle = v.AtLeast(3, 1) || has("GL_ARB_texture_rectangle") || has("GL_EXT_texture_rectangle") ||
                   has("GL_NV_texture_rectangle");
  caps.colorSum = v.AtLeast(1, 4) || has("GL_EXT_secondary_color");
  caps.multisample = v.AtLeast(1, 3) || has("GL_ARB_multisample");
  caps.vertexProgram = has("GL_ARB_vertex_program") || has("GL_NV_vertex_program");
  caps.fragmentProgram = has("GL_ARB_fragment_program");
  caps.framebufferSrgb = v.AtLeast(3, 0) || has("GL_ARB_framebuffer_sRGB") || has("GL_EXT_framebuffer_sRGB");
  caps.rasterizerDiscard = v.AtLeast(3, 0) || has("GL_EXT_transform_feedback") || has("GL_NV_transform_feedback");
  caps.depthBounds = has("GL_EXT_depth_bounds_test");
  caps.transformFeedbackQuery = v.AtLeast(4, 0) || has("GL_ARB_transform_feedback2");
  caps.clipControl = v.AtLeast(4, 5) || has("GL_ARB_clip_control");
  caps.clampToEdge = v.AtLeast(1, 2) || has("GL_EXT_texture_edge_clamp") || has("GL_SGIS_texture_edge_clamp");
  caps.unpackImageHeight = v.AtLeast(1, 2) || has("GL_EXT_texture3D");

  // State the game may have changed that the frame text must set aside: a
  // context that has it but not the call to reset it is not drawn on.
  bool complete = true;
  auto need = [&](bool present, auto& fn, const char* name, const char* alternative) {
    if (!present) return;
    using Fn = std::remove_reference_t<decltype(fn)>;
    fn = Proc<Fn>(name, alternative);
    if (!fn) complete = false;
  };
  const bool multitexture = v.AtLeast(1, 3) || has("GL_ARB_multitexture");
  need(multitexture, caps.activeTexture, "glActiveTexture", "glActiveTextureARB");
  if (caps.activeTexture) caps.textureUnits = Integer(GL_MAX_TEXTURE_UNITS);
  need(v.AtLeast(1, 4) || has("GL_EXT_blend_minmax") || has("GL_EXT_blend_subtract"), caps.blendEquation,
       "glBlendEquation", "glBlendEquationEXT");
  need(v.AtLeast(2, 0), caps.useProgram, "glUseProgram", "glUseProgram");
  need(v.AtLeast(4, 1) || has("GL_ARB_separate_shader_objects"), caps.bindProgramPipeline, "glBindProgramPipeline",
       "glBindProgramPipeline");
  need(v.AtLeast(3, 3) || has("GL_ARB_sampler_objects"), caps.bindSampler, "glBindSampler", "glBindSampler");
  if (v.AtLeast(3, 0) || has("GL_ARB_framebuffer_object")) {
    need(true, caps.bindFramebuffer, "glBindFramebuffer", "glBindFramebuffer");
    caps.drawFramebufferTarget = GL_DRAW_FRAMEBUFFER;
  } else if (has("GL_EXT_framebuffer_object")) {
    need(true, caps.bindFramebuffer, "glBindFramebufferEXT", "glBindFramebufferEXT");
    // Without the blit extension one binding serves reading and drawing.
    caps.drawFramebufferTarget = has("GL_EXT_framebuffer_blit") ? GL_DRAW_FRAMEBUFFER_EXT : GL_FRAMEBUFFER_EXT;
  }
  caps.unpackBuffer = v.AtLeast(2, 1) || has("GL_ARB_pixel_buffer_object") || has("GL_EXT_pixel_buffer_object");
  need(caps.unpackBuffer, caps.bindBuffer, "glBindBuffer", "glBindBufferARB");
  if (v.AtLeast(2, 0) || has("GL_ARB_draw_buffers")) {
    caps.maxDrawBuffers = Integer(GL_MAX_DRAW_BUFFERS);
    need(caps.maxDrawBuffers > 1, caps.drawBuffers, "glDrawBuffers", "glDrawBuffersARB");
  }
  // Optional: glBlendFunc sets the alpha factors too; separate ones only
  // keep the game's destination alpha.
  if (v.AtLeast(1, 4) || has("GL_EXT_blend_func_separate")) {
    caps.blendFuncSeparate = Proc<PFNGLBLENDFUNCSEPARATEPROC>("glBlendFuncSeparate", "glBlendFuncSeparateEXT");
  }
  caps.drawable = complete && caps.maxAttribDepth > 0 && caps.maxClientAttribDepth > 0;
  return caps;
}
