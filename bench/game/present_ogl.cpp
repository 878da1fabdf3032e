#include "presenter.h"

namespace {

template <typename Fn>
Fn Find(HMODULE module, const char* name) {
  return module ? reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, name))) : nullptr;
}

// The window's class must keep its own DC (CS_OWNDC), as OpenGL expects.
class OpenGlPresenter : public Presenter {
 public:
  explicit OpenGlPresenter(HWND window) : window_(window), module_(LoadLibraryW(L"opengl32.dll")) {
    createContext_ = Find<HGLRC(WINAPI*)(HDC)>(module_, "wglCreateContext");
    deleteContext_ = Find<BOOL(WINAPI*)(HGLRC)>(module_, "wglDeleteContext");
    makeCurrent_ = Find<BOOL(WINAPI*)(HDC, HGLRC)>(module_, "wglMakeCurrent");
    swap_ = Find<BOOL(WINAPI*)(HDC)>(module_, "wglSwapBuffers");
    if (!createContext_ || !deleteContext_ || !makeCurrent_ || !swap_) return;
    dc_ = GetDC(window);
    // A window's pixel format is set once for its life.
    if (GetPixelFormat(dc_) == 0) {
      PIXELFORMATDESCRIPTOR format{};
      format.nSize = sizeof format;
      format.nVersion = 1;
      format.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
      format.iPixelType = PFD_TYPE_RGBA;
      format.cColorBits = 32;
      if (!SetPixelFormat(dc_, ChoosePixelFormat(dc_, &format), &format)) return;
    }
    context_ = createContext_(dc_);
    if (context_ && !makeCurrent_(dc_, context_)) {
      deleteContext_(context_);
      context_ = nullptr;
    }
  }
  ~OpenGlPresenter() override {
    if (context_) {
      makeCurrent_(nullptr, nullptr);
      deleteContext_(context_);
    }
    if (dc_) ReleaseDC(window_, dc_);
    if (module_) FreeLibrary(module_);
  }
  bool ok() const override { return context_ != nullptr; }
  bool Present() override { return swap_(dc_) != FALSE; }

 private:
  HWND window_;
  HMODULE module_;
  HDC dc_ = nullptr;
  HGLRC context_ = nullptr;
  HGLRC(WINAPI* createContext_)(HDC) = nullptr;
  BOOL(WINAPI* deleteContext_)(HGLRC) = nullptr;
  BOOL(WINAPI* makeCurrent_)(HDC, HGLRC) = nullptr;
  BOOL(WINAPI* swap_)(HDC) = nullptr;
};

}  // namespace

std::unique_ptr<Presenter> MakeOpenGlPresenter(HWND window) { return std::make_unique<OpenGlPresenter>(window); }
