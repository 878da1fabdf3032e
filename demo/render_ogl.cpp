// OpenGL 1.1 through opengl32.dll, loaded at run time: the window's own DC,
// a pixel format set with gdi32, one context per window, the scene drawn
// with scissored clears, presented the way PACEMARK_DEMO_GL_SWAP asks.
#include <windows.h>
// windows.h first: gl.h needs its APIENTRY and WINGDIAPI.
#include <GL/gl.h>

#include "renderer.h"

namespace {

// opengl32 exports it; the toolchain's headers do not declare it.
using SwapBuffersFunction = BOOL(WINAPI*)(HDC dc);
using SwapLayerBuffersFunction = BOOL(WINAPI*)(HDC dc, UINT planes);
using CreateContextFunction = HGLRC(WINAPI*)(HDC dc);
using DeleteContextFunction = BOOL(WINAPI*)(HGLRC context);
using MakeCurrentFunction = BOOL(WINAPI*)(HDC dc, HGLRC context);
using ClearColorFunction = void(APIENTRY*)(GLclampf red, GLclampf green, GLclampf blue, GLclampf alpha);
using ClearFunction = void(APIENTRY*)(GLbitfield mask);
using CapabilityFunction = void(APIENTRY*)(GLenum capability);
using RectangleFunction = void(APIENTRY*)(GLint x, GLint y, GLsizei width, GLsizei height);

struct OpenGl {
  SwapBuffersFunction wglSwapBuffers;
  SwapLayerBuffersFunction wglSwapLayerBuffers;
  CreateContextFunction wglCreateContext;
  DeleteContextFunction wglDeleteContext;
  MakeCurrentFunction wglMakeCurrent;
  ClearColorFunction glClearColor;
  ClearFunction glClear;
  CapabilityFunction glEnable;
  CapabilityFunction glDisable;
  RectangleFunction glScissor;
  RectangleFunction glViewport;
};

// module's export name into out; false when one is missing.
template <typename Function>
bool Find(HMODULE module, const char* name, Function& out) {
  out = FindExport<Function>(module, name);
  return out != nullptr;
}

bool LoadOpenGl(HMODULE module, OpenGl& gl) {
  return Find(module, "wglSwapBuffers", gl.wglSwapBuffers) &&
         Find(module, "wglSwapLayerBuffers", gl.wglSwapLayerBuffers) &&
         Find(module, "wglCreateContext", gl.wglCreateContext) &&
         Find(module, "wglDeleteContext", gl.wglDeleteContext) && Find(module, "wglMakeCurrent", gl.wglMakeCurrent) &&
         Find(module, "glClearColor", gl.glClearColor) && Find(module, "glClear", gl.glClear) &&
         Find(module, "glEnable", gl.glEnable) && Find(module, "glDisable", gl.glDisable) &&
         Find(module, "glScissor", gl.glScissor) && Find(module, "glViewport", gl.glViewport);
}

class OpenGlRenderer : public Renderer {
 public:
  explicit OpenGlRenderer(const DemoSettings& settings) : settings_(settings) {}

  ~OpenGlRenderer() override {
    if (module_) {
      if (current_ >= 0) gl_.wglMakeCurrent(nullptr, nullptr);
      for (HGLRC context : contexts_) {
        if (context) gl_.wglDeleteContext(context);
      }
    }
    for (int i = 0; i < kMaxDevices; ++i) {
      if (dcs_[i]) ReleaseDC(windows_[i], dcs_[i]);
    }
    if (module_) FreeLibrary(module_);
  }

  // Every window of the class keeps its DC, as OpenGL on Windows expects.
  UINT WindowClassStyle() const override { return CS_OWNDC; }

  bool Create(const HWND* windows, int count) override {
    module_ = LoadLibraryW(L"opengl32.dll");
    if (!module_ || !LoadOpenGl(module_, gl_)) {
      report_.createResult = LastErrorResult();
      if (module_) FreeLibrary(module_);
      module_ = nullptr;
      return false;
    }
    for (int i = 0; i < count; ++i) {
      windows_[i] = windows[i];
      dcs_[i] = GetDC(windows[i]);
      if (!dcs_[i]) {
        report_.createResult = LastErrorResult();
        return false;
      }
    }
    // A context for a DC that has no pixel format yet: wglCreateContext refuses it.
    if (settings_.failFirstDevice) {
      SetLastError(0);
      HGLRC context = gl_.wglCreateContext(dcs_[0]);
      report_.failedResult = context ? S_OK : LastErrorResult();
      if (context) gl_.wglDeleteContext(context);
    }
    for (int i = 0; i < count; ++i) {
      if (!CreateContext(i)) return false;
    }
    return true;
  }

  bool DrawAndPresent(int index, double timeMs, int) override {
    // Two contexts present in turn, each current while its window is drawn.
    if (current_ != index) {
      if (!gl_.wglMakeCurrent(dcs_[index], contexts_[index])) return false;
      current_ = index;
    }
    RECT client{};
    GetClientRect(windows_[index], &client);
    const int width = client.right, height = client.bottom;
    const Scene scene = ComputeScene(timeMs, index, width);
    gl_.glViewport(0, 0, width, height);
    gl_.glDisable(GL_SCISSOR_TEST);
    gl_.glClearColor(scene.red / 255.0f, scene.green / 255.0f, scene.blue / 255.0f, 1.0f);
    gl_.glClear(GL_COLOR_BUFFER_BIT);
    // OpenGL counts rows from the bottom.
    gl_.glEnable(GL_SCISSOR_TEST);
    gl_.glScissor(scene.boxLeft, height - Scene::kBoxTop - Scene::kBoxSize, Scene::kBoxSize, Scene::kBoxSize);
    gl_.glClearColor(Scene::kBoxRed / 255.0f, Scene::kBoxGreen / 255.0f, Scene::kBoxBlue / 255.0f, 1.0f);
    gl_.glClear(GL_COLOR_BUFFER_BIT);
    gl_.glDisable(GL_SCISSOR_TEST);
    switch (settings_.glSwap) {
      case GlSwap::kWgl:
        return gl_.wglSwapBuffers(dcs_[index]) != FALSE;
      case GlSwap::kGdi:
        return SwapBuffers(dcs_[index]) != FALSE;
      case GlSwap::kLayer:
        return gl_.wglSwapLayerBuffers(dcs_[index], WGL_SWAP_MAIN_PLANE) != FALSE;
    }
    return false;
  }

 private:
  bool CreateContext(int index) {
    // A window's pixel format is set once for its life: a window made again
    // with a new renderer (as the benchmark does) keeps the one it has.
    if (GetPixelFormat(dcs_[index]) == 0 && !SetPixelFormatFor(dcs_[index])) return false;
    contexts_[index] = gl_.wglCreateContext(dcs_[index]);
    if (contexts_[index] && settings_.glCore) contexts_[index] = CoreContextFrom(dcs_[index], contexts_[index]);
    if (!contexts_[index]) {
      report_.createResult = LastErrorResult();
      return false;
    }
    report_.createResult = S_OK;
    return true;
  }

  // A 3.3 core-profile context, as most games of the last decade make it:
  // the extension's function is found through a legacy context, which then
  // goes. Null when there is none.
  HGLRC CoreContextFrom(HDC dc, HGLRC legacy) {
    using CreateAttribsFunction = HGLRC(WINAPI*)(HDC, HGLRC, const int*);
    using GetProcFunction = PROC(WINAPI*)(LPCSTR);
    auto getProc = FindExport<GetProcFunction>(module_, "wglGetProcAddress");
    HGLRC core = nullptr;
    if (getProc && gl_.wglMakeCurrent(dc, legacy)) {
      auto create =
          reinterpret_cast<CreateAttribsFunction>(reinterpret_cast<void*>(getProc("wglCreateContextAttribsARB")));
      // WGL_CONTEXT_MAJOR/MINOR_VERSION_ARB 3.3, WGL_CONTEXT_PROFILE_MASK_ARB core.
      const int attributes[] = {0x2091, 3, 0x2092, 3, 0x9126, 0x1, 0};
      if (create) core = create(dc, nullptr, attributes);
      gl_.wglMakeCurrent(nullptr, nullptr);
    }
    gl_.wglDeleteContext(legacy);
    return core;
  }

  bool SetPixelFormatFor(HDC dc) {
    PIXELFORMATDESCRIPTOR format{};
    format.nSize = sizeof format;
    format.nVersion = 1;
    format.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
    format.iPixelType = PFD_TYPE_RGBA;
    format.cColorBits = 32;
    format.iLayerType = PFD_MAIN_PLANE;
    const int chosen = ChoosePixelFormat(dc, &format);
    if (!chosen || !SetPixelFormat(dc, chosen, &format)) {
      report_.createResult = LastErrorResult();
      return false;
    }
    return true;
  }

  const DemoSettings settings_;
  HMODULE module_ = nullptr;
  OpenGl gl_{};
  int current_ = -1;  // the window whose context is current
  HWND windows_[kMaxDevices] = {};
  HDC dcs_[kMaxDevices] = {};
  HGLRC contexts_[kMaxDevices] = {};
};

}  // namespace

std::unique_ptr<Renderer> MakeOGLRenderer(const DemoSettings& settings) {
  return std::make_unique<OpenGlRenderer>(settings);
}
