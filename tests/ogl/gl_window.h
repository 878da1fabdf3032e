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

// A visible window of its own (class CS_OWNDC) and its DC; given gl, a
// double-buffered RGBA pixel format and a context current on it. Without gl
// the window has no pixel format, so a swap on it fails.
class GlWindow {
 public:
  explicit GlWindow(const GlEntries* gl);
  ~GlWindow();
  GlWindow(const GlWindow&) = delete;
  GlWindow& operator=(const GlWindow&) = delete;
  HDC dc() const { return dc_; }
  bool hasContext() const { return context_ != nullptr; }

 private:
  const GlEntries* gl_;
  HWND window_ = nullptr;
  HDC dc_ = nullptr;
  HGLRC context_ = nullptr;
};
