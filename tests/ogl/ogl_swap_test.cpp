// Pacemark_OGL.dll loaded into the test itself, as the launcher loads it:
// every swap path counts one frame however the platform nests them, the
// game's results and errors pass through, and unloading restores every byte.
#include <windows.h>
// windows.h first: gl.h needs its APIENTRY and WINGDIAPI.
#include <GL/gl.h>

#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "chain_harness.h"
#include "ogl_entries.h"

using namespace ogl_entries;

namespace {

constexpr const char* kLibrary = "Pacemark_OGL.dll";

// From 8 bytes before the entry: a hot-patchable function may be rewritten in
// the padding before it as well as at its first bytes.
constexpr size_t kBefore = 8;
using Bytes = std::array<BYTE, kBefore + 16>;

Bytes Read(const void* code) {
  Bytes bytes;
  memcpy(bytes.data(), static_cast<const BYTE*>(code) - kBefore, bytes.size());
  return bytes;
}

LRESULT CALLBACK PlainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcW(window, message, wParam, lParam);
}

template <typename Fn>
Fn Find(HMODULE module, const char* name) {
  return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

// What the tests draw with, from opengl32 loaded at run time: the test does
// not import it, so that it can see the module come and go.
struct Gl {
  explicit Gl(HMODULE m)
      : createContext(Find<HGLRC(WINAPI*)(HDC)>(m, "wglCreateContext")),
        deleteContext(Find<BOOL(WINAPI*)(HGLRC)>(m, "wglDeleteContext")),
        makeCurrent(Find<BOOL(WINAPI*)(HDC, HGLRC)>(m, "wglMakeCurrent")),
        clear(Find<void(APIENTRY*)(GLbitfield)>(m, "glClear")) {}
  bool ok() const { return createContext && deleteContext && makeCurrent && clear; }
  HGLRC(WINAPI* createContext)(HDC);
  BOOL(WINAPI* deleteContext)(HGLRC);
  BOOL(WINAPI* makeCurrent)(HDC, HGLRC);
  void(APIENTRY* clear)(GLbitfield);
};

// The swap entry points as the system exports them, looked up before any hook.
struct Entries {
  WglSwapBuffersFn wglSwapBuffers = nullptr;
  WglSwapLayerBuffersFn wglSwapLayerBuffers = nullptr;
  SwapBuffersFn swapBuffers = nullptr;
  bool ok() const { return wglSwapBuffers && wglSwapLayerBuffers && swapBuffers; }
};

Entries LookUp(HMODULE openGl) {
  Entries e;
  e.wglSwapBuffers = Find<WglSwapBuffersFn>(openGl, kWglSwapBuffers);
  e.wglSwapLayerBuffers = Find<WglSwapLayerBuffersFn>(openGl, kWglSwapLayerBuffers);
  e.swapBuffers = Find<SwapBuffersFn>(GetModuleHandleW(kGdiModule), kSwapBuffers);
  return e;
}

enum class Path { kWgl, kGdi, kLayer };

BOOL Swap(const Entries& e, Path path, HDC dc) {
  switch (path) {
    case Path::kWgl:
      return e.wglSwapBuffers(dc);
    case Path::kGdi:
      return e.swapBuffers(dc);
    case Path::kLayer:
      return e.wglSwapLayerBuffers(dc, WGL_SWAP_MAIN_PLANE);
  }
  return FALSE;
}

// A window of its own; with gl: a pixel format and a current context on it.
class GlWindow {
 public:
  explicit GlWindow(const Gl* gl) : gl_(gl) {
    WNDCLASSW windowClass{};
    windowClass.style = CS_OWNDC;
    windowClass.lpfnWndProc = PlainWindowProc;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = L"OglSwapTestWindow";
    RegisterClassW(&windowClass);
    window_ = CreateWindowExW(0, L"OglSwapTestWindow", L"swap", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 200, 150,
                              nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    dc_ = GetDC(window_);
    if (!gl_) return;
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
  ~GlWindow() {
    if (context_) {
      gl_->makeCurrent(nullptr, nullptr);
      gl_->deleteContext(context_);
    }
    ReleaseDC(window_, dc_);
    DestroyWindow(window_);
  }
  GlWindow(const GlWindow&) = delete;
  GlWindow& operator=(const GlWindow&) = delete;
  HDC dc() const { return dc_; }
  bool hasContext() const { return context_ != nullptr; }

 private:
  const Gl* gl_;
  HWND window_ = nullptr;
  HDC dc_ = nullptr;
  HGLRC context_ = nullptr;
};

struct PathCase {
  const char* label;
  Path path;
};
constexpr PathCase kPaths[] = {{"wglSwapBuffers", Path::kWgl},
                               {"gdi32 SwapBuffers", Path::kGdi},
                               {"wglSwapLayerBuffers(WGL_SWAP_MAIN_PLANE)", Path::kLayer}};

// opengl32 loaded and its entries looked up, then the hook library in and a
// window with a current context. Pacing is off: the pacing clock stands
// still, so the measuring window never closes and framesInWindow counts
// every paced frame.
struct HookedGlScene {
  HMODULE openGl = LoadLibraryW(kOpenGlModule);
  Entries entries = LookUp(openGl);
  GameFolder folder{kLibrary};
  HookLibrary hook{folder.HookPath()};
  Gl gl{openGl};
  GlWindow window{&gl};
  HookedGlScene() {
    if (ok()) hook.Command(CMD_PACING_OFF);
  }
  ~HookedGlScene() {
    if (openGl) FreeLibrary(openGl);
  }
  bool ok() const {
    return openGl && entries.ok() && folder.ok() && hook.ok() && gl.ok() && window.hasContext();
  }
  int32_t frames() const { return hook.record()->framesInWindow; }
};

// Under wine 8 SwapBuffers and wglSwapLayerBuffers both call wglSwapBuffers:
// counted once per call only if the nested hook stands aside.
TEST(OglSwap, EachPathCountsOneFramePerSwap) {
  HookedGlScene scene;
  ASSERT_TRUE(scene.ok());
  constexpr int kSwaps = 12;
  for (const PathCase& c : kPaths) {
    SCOPED_TRACE(c.label);
    const int32_t before = scene.frames();
    for (int i = 0; i < kSwaps; ++i) {
      scene.gl.clear(GL_COLOR_BUFFER_BIT);
      EXPECT_TRUE(Swap(scene.entries, c.path, scene.window.dc()));
    }
    EXPECT_EQ(scene.frames() - before, kSwaps);
  }
}

// A layer swap of an overlay plane alone presents no frame of the window (a
// game may swap its overlay and its main plane apart): only the main plane's
// swap counts.
TEST(OglSwap, OverlayOnlyLayerSwapCountsNoFrame) {
  HookedGlScene scene;
  ASSERT_TRUE(scene.ok());
  const int32_t before = scene.frames();
  for (int i = 0; i < 5; ++i) {
    scene.entries.wglSwapLayerBuffers(scene.window.dc(), WGL_SWAP_OVERLAY1);
    scene.entries.wglSwapLayerBuffers(scene.window.dc(), WGL_SWAP_MAIN_PLANE | WGL_SWAP_OVERLAY1);
  }
  EXPECT_EQ(scene.frames() - before, 5);
}

// A swap that fails (a window without a pixel format) returns the system's
// own result and error to the game, hooked or not.
TEST(OglSwap, AFailingSwapReturnsTheSystemsResultAndError) {
  HMODULE openGl = LoadLibraryW(kOpenGlModule);
  ASSERT_NE(openGl, nullptr);
  const Entries entries = LookUp(openGl);
  ASSERT_TRUE(entries.ok());
  GlWindow plain(nullptr);
  BOOL unhookedResult[3];
  DWORD unhookedError[3];
  for (int i = 0; i < 3; ++i) {
    SetLastError(0xC0FFEE);
    unhookedResult[i] = Swap(entries, kPaths[i].path, plain.dc());
    unhookedError[i] = GetLastError();
  }
  GameFolder folder(kLibrary);
  ASSERT_TRUE(folder.ok());
  HookLibrary hook(folder.HookPath());
  ASSERT_TRUE(hook.ok());
  hook.Command(CMD_PACING_OFF);
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(kPaths[i].label);
    SetLastError(0xC0FFEE);
    const BOOL result = Swap(entries, kPaths[i].path, plain.dc());
    EXPECT_EQ(result, unhookedResult[i]);
    EXPECT_EQ(GetLastError(), unhookedError[i]);
  }
  FreeLibrary(openGl);
}

// The launcher's own load: nothing of OpenGL is touched, no reference left.
TEST(OglUnload, WithoutOpenGlBeforeLeavesNoModuleReference) {
  GameFolder folder(kLibrary);
  ASSERT_TRUE(folder.ok());
  ASSERT_EQ(GetModuleHandleW(kOpenGlModule), nullptr);
  HMODULE hook = LoadLibraryA(folder.HookPath().c_str());
  ASSERT_NE(hook, nullptr);
  EXPECT_NE(GetModuleHandleW(kOpenGlModule), nullptr);
  ASSERT_TRUE(FreeLibrary(hook));
  EXPECT_EQ(GetModuleHandleW(kOpenGlModule), nullptr);
}

// Hooked at load, every byte back at unload, after frames went through
// each path or none.
TEST(OglUnload, RemovesEveryHookAndReleasesTheModules) {
  for (bool swapped : {false, true}) {
    SCOPED_TRACE(swapped ? "after a swap through each path" : "load only");
    GameFolder folder(kLibrary);
    ASSERT_TRUE(folder.ok());
    HMODULE openGl = LoadLibraryW(kOpenGlModule);
    ASSERT_NE(openGl, nullptr);
    const Entries entries = LookUp(openGl);
    ASSERT_TRUE(entries.ok());
    const void* code[3] = {reinterpret_cast<void*>(entries.wglSwapBuffers),
                           reinterpret_cast<void*>(entries.wglSwapLayerBuffers),
                           reinterpret_cast<void*>(entries.swapBuffers)};
    Bytes before[3];
    for (int i = 0; i < 3; ++i) before[i] = Read(code[i]);
    {
      HMODULE hook = LoadLibraryA(folder.HookPath().c_str());
      ASSERT_NE(hook, nullptr);
      for (int i = 0; i < 3; ++i) EXPECT_NE(Read(code[i]), before[i]) << kPaths[i].label << " not hooked";
      if (swapped) {
        const Gl gl(openGl);
        GlWindow window(&gl);
        ASSERT_TRUE(window.hasContext());
        for (const PathCase& c : kPaths) EXPECT_TRUE(Swap(entries, c.path, window.dc())) << c.label;
      }
      ASSERT_TRUE(FreeLibrary(hook));
    }
    for (int i = 0; i < 3; ++i) EXPECT_EQ(Read(code[i]), before[i]) << kPaths[i].label;
    ASSERT_TRUE(FreeLibrary(openGl));
    // Once a pixel format is set and a context made, wine keeps opengl32
    // loaded for good, without any hook library (measured); only the run
    // without them can show a reference left behind.
    if (!swapped) {
      EXPECT_EQ(GetModuleHandleW(kOpenGlModule), nullptr) << "a module reference was left behind";
    }
  }
}

}  // namespace
