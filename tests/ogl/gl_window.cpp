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

GlWindow::GlWindow(const GlEntries* gl, const GlWindowShape& shape) : gl_(gl) {
  WNDCLASSW windowClass{};
  windowClass.style = CS_OWNDC;
  windowClass.lpfnWndProc = DefWindowProcW;
  windowClass.hInstance = GetModuleHandleW(nullptr);
  windowClass.lpszClassName = L"PacemarkGlTestWindow";
  RegisterClassW(&windowClass);
  window_ = CreateWindowExW(0, windowClass.lpszClassName, L"gl", WS_OVERLAPPEDWINDOW | WS_VISIBLE, shape.x, shape.y,
                            shape.width, shape.height, nullptr, nullptr, windowClass.hInstance, nullptr);
  if (!window_) return;
  dc_ = GetDC(window_);
  if (!gl_ || !gl_->ok()) return;
  PIXELFORMATDESCRIPTOR format{};
  format.nSize = sizeof format;
  format.nVersion = 1;
  format.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | (shape.doubleBuffered ? PFD_DOUBLEBUFFER : 0);
  format.iPixelType = PFD_TYPE_RGBA;
  format.cColorBits = shape.colorBits;
  format.cAlphaBits = shape.alphaBits;
  format.cDepthBits = shape.depthBits;
  format.cStencilBits = shape.stencilBits;
  if (!SetPixelFormat(dc_, ChoosePixelFormat(dc_, &format), &format)) return;
  context_ = gl_->createContext(dc_);
  if (context_ && !gl_->makeCurrent(dc_, context_)) {
    gl_->deleteContext(context_);
    context_ = nullptr;
  }
}

PIXELFORMATDESCRIPTOR GlWindow::format() const {
  PIXELFORMATDESCRIPTOR format{};
  const int index = dc_ ? GetPixelFormat(dc_) : 0;
  if (index) DescribePixelFormat(dc_, index, sizeof format, &format);
  return format;
}

GlWindow::~GlWindow() {
  if (context_) {
    gl_->makeCurrent(nullptr, nullptr);
    gl_->deleteContext(context_);
  }
  if (dc_) ReleaseDC(window_, dc_);
  if (window_) DestroyWindow(window_);
}
