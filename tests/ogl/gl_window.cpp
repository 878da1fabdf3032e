#include "gl_window.h"

namespace {

template <typename Fn>
Fn Find(HMODULE module, const char* name) {
  return module ? reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, name))) : nullptr;
}

}  // namespace

GlEntries::GlEntries(HMODULE openGl)
    : createContext(Find<HGLRC(WINAPI*)(HDC)>(openGl, "wglCreateContext")),
      deleteContext(Find<BOOL(WINAPI*)(HGLRC)>(openGl, "wglDeleteContext")),
      makeCurrent(Find<BOOL(WINAPI*)(HDC, HGLRC)>(openGl, "wglMakeCurrent")),
      clear(Find<void(APIENTRY*)(GLbitfield)>(openGl, "glClear")) {}

GlWindow::GlWindow(const GlEntries* gl) : gl_(gl) {
  WNDCLASSW windowClass{};
  windowClass.style = CS_OWNDC;
  windowClass.lpfnWndProc = DefWindowProcW;
  windowClass.hInstance = GetModuleHandleW(nullptr);
  windowClass.lpszClassName = L"PacemarkGlTestWindow";
  RegisterClassW(&windowClass);
  window_ = CreateWindowExW(0, windowClass.lpszClassName, L"gl", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 200, 150,
                            nullptr, nullptr, windowClass.hInstance, nullptr);
  if (!window_) return;
  dc_ = GetDC(window_);
  if (!gl_ || !gl_->ok()) return;
  PIXELFORMATDESCRIPTOR format{};
  format.nSize = sizeof format;
  format.nVersion = 1;
  format.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
  format.iPixelType = PFD_TYPE_RGBA;
  format.cColorBits = 32;
  if (!SetPixelFormat(dc_, ChoosePixelFormat(dc_, &format), &format)) return;
  context_ = gl_->createContext(dc_);
  if (context_ && !gl_->makeCurrent(dc_, context_)) {
    gl_->deleteContext(context_);
    context_ = nullptr;
  }
}

GlWindow::~GlWindow() {
  if (context_) {
    gl_->makeCurrent(nullptr, nullptr);
    gl_->deleteContext(context_);
  }
  if (dc_) ReleaseDC(window_, dc_);
  if (window_) DestroyWindow(window_);
}
