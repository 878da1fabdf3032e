// An OpenGL window for the tests in their own process, with opengl32 loaded
// at run time: a test that does not import it can see the module come and go.
#pragma once

#include <windows.h>
// windows.h first: gl.h needs its APIENTRY and WINGDIAPI.
#include <GL/gl.h>

// What the tests draw with, from opengl32.
struct GlEntries {
  explicit GlEntries(HMODULE openGl);
  bool ok() const { return createContext && deleteContext && makeCurrent && clear; }
  HGLRC(WINAPI* createContext)(HDC);
  BOOL(WINAPI* deleteContext)(HGLRC);
  BOOL(WINAPI* makeCurrent)(HDC, HGLRC);
  void(APIENTRY* clear)(GLbitfield);
};

// Where a window goes and the pixel format asked for it (ChoosePixelFormat
// gives the nearest one the driver has).
struct GlWindowShape {
  int x = 0, y = 0;
  int width = 200, height = 150;  // the whole window's
  BYTE colorBits = 32;
  BYTE alphaBits = 0;
  BYTE depthBits = 0;
  BYTE stencilBits = 0;
  bool doubleBuffered = true;
};

// A visible window of its own (class CS_OWNDC) and its DC; given gl, an RGBA
// pixel format as shape asks and a context current on it. Without gl the
// window has no pixel format, so a swap on it fails.
class GlWindow {
 public:
  explicit GlWindow(const GlEntries* gl, const GlWindowShape& shape = {});
  ~GlWindow();
  GlWindow(const GlWindow&) = delete;
  GlWindow& operator=(const GlWindow&) = delete;
  HDC dc() const { return dc_; }
  HWND window() const { return window_; }
  HGLRC context() const { return context_; }
  bool hasContext() const { return context_ != nullptr; }
  // The pixel format set on the window (0 without one).
  PIXELFORMATDESCRIPTOR format() const;

 private:
  const GlEntries* gl_;
  HWND window_ = nullptr;
  HDC dc_ = nullptr;
  HGLRC context_ = nullptr;
};
