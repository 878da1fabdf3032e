// Counts, with Latchkit hooks on all three exports, which buffer-swap
// functions run when a program presents an OpenGL frame each way. The
// OpenGL hook library relies on the answer to pace every frame exactly once.
#include <windows.h>
#include <gtest/gtest.h>

#include <memory>

#include "gl_window.h"
#include "latchkit.h"

namespace {

using SwapFunction = BOOL(WINAPI*)(HDC dc);
using SwapLayerFunction = BOOL(WINAPI*)(HDC dc, UINT planes);

template <typename Function>
Function FindExport(HMODULE module, const char* name) {
  return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

SwapFunction gdiSwap, wglSwap;  // continuations once hooked
SwapLayerFunction layerSwap;
int gdiCalls, wglCalls, layerCalls;

BOOL WINAPI CountGdiSwap(HDC dc) {
  ++gdiCalls;
  return gdiSwap(dc);
}
BOOL WINAPI CountWglSwap(HDC dc) {
  ++wglCalls;
  return wglSwap(dc);
}
BOOL WINAPI CountLayerSwap(HDC dc, UINT planes) {
  ++layerCalls;
  return layerSwap(dc, planes);
}

LONG Transaction(LONG(WINAPI* step)(PVOID*, PVOID)) {
  LONG result = DetourTransactionBegin();
  if (result != NO_ERROR) return result;
  DetourUpdateThread(GetCurrentThread());
  const LONG steps[] = {step(reinterpret_cast<PVOID*>(&gdiSwap), reinterpret_cast<PVOID>(CountGdiSwap)),
                        step(reinterpret_cast<PVOID*>(&wglSwap), reinterpret_cast<PVOID>(CountWglSwap)),
                        step(reinterpret_cast<PVOID*>(&layerSwap), reinterpret_cast<PVOID>(CountLayerSwap))};
  for (LONG s : steps) {
    if (s != NO_ERROR) {
      DetourTransactionAbort();
      return s;
    }
  }
  return DetourTransactionCommit();
}

// A double-buffered OpenGL window with its context current, and the three
// swap exports hooked with counters.
class SwapReach : public ::testing::Test {
 protected:
  void SetUp() override {
    opengl_ = LoadLibraryW(L"opengl32.dll");
    ASSERT_NE(opengl_, nullptr);
    gl_ = std::make_unique<GlEntries>(opengl_);
    ASSERT_TRUE(gl_->ok());
    window_ = std::make_unique<GlWindow>(gl_.get());
    ASSERT_TRUE(window_->hasContext());
    dc_ = window_->dc();
    gdiExport_ = FindExport<SwapFunction>(GetModuleHandleW(L"gdi32.dll"), "SwapBuffers");
    wglExport_ = FindExport<SwapFunction>(opengl_, "wglSwapBuffers");
    layerExport_ = FindExport<SwapLayerFunction>(opengl_, "wglSwapLayerBuffers");
    ASSERT_TRUE(gdiExport_ && wglExport_ && layerExport_);
    gdiSwap = gdiExport_;
    wglSwap = wglExport_;
    layerSwap = layerExport_;
    ASSERT_EQ(Transaction(DetourAttach), NO_ERROR);
    hooked_ = true;
  }

  void TearDown() override {
    if (hooked_) EXPECT_EQ(Transaction(DetourDetach), NO_ERROR);
    window_.reset();
  }

  HMODULE opengl_ = nullptr;
  std::unique_ptr<GlEntries> gl_;
  std::unique_ptr<GlWindow> window_;
  HDC dc_ = nullptr;
  SwapFunction gdiExport_ = nullptr, wglExport_ = nullptr;
  SwapLayerFunction layerExport_ = nullptr;
  bool hooked_ = false;
};

// Measured under wine 8: every way reaches wglSwapBuffers exactly once and
// nothing reaches gdi32's SwapBuffers from opengl32, so pacing in
// wglSwapBuffers alone would pace each frame once. Microsoft documents no
// such relation for Windows, where wglSwapLayerBuffers may go to the driver
// directly: a hook library must not count on it there.
TEST_F(SwapReach, EachWayOfPresentingReachesWglSwapBuffersOnce) {
  enum Way { kGdiImport, kGdiExport, kWgl, kLayerMain };
  const struct {
    const char* label;
    Way way;
    int gdi, wgl, layer;  // calls per presented frame
  } cases[] = {
      {"gdi32 SwapBuffers through the import table", kGdiImport, 1, 1, 0},
      {"gdi32 SwapBuffers through GetProcAddress", kGdiExport, 1, 1, 0},
      {"opengl32 wglSwapBuffers", kWgl, 0, 1, 0},
      {"opengl32 wglSwapLayerBuffers, main plane", kLayerMain, 0, 1, 1},
  };
  constexpr int kFrames = 20;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    gdiCalls = wglCalls = layerCalls = 0;
    int presented = 0;
    for (int i = 0; i < kFrames; ++i) {
      BOOL ok = FALSE;
      switch (c.way) {
        case kGdiImport:
          ok = SwapBuffers(dc_);
          break;
        case kGdiExport:
          ok = gdiExport_(dc_);
          break;
        case kWgl:
          ok = wglExport_(dc_);
          break;
        case kLayerMain:
          ok = layerExport_(dc_, WGL_SWAP_MAIN_PLANE);
          break;
      }
      presented += ok ? 1 : 0;
    }
    EXPECT_EQ(presented, kFrames);
    EXPECT_EQ(gdiCalls, c.gdi * kFrames);
    EXPECT_EQ(wglCalls, c.wgl * kFrames);
    EXPECT_EQ(layerCalls, c.layer * kFrames);
  }
}

// A layer swap without the main plane presents no frame of the window.
TEST_F(SwapReach, OverlayOnlyLayerSwapReachesNoBufferSwap) {
  gdiCalls = wglCalls = layerCalls = 0;
  layerExport_(dc_, WGL_SWAP_OVERLAY1);
  EXPECT_EQ(layerCalls, 1);
  EXPECT_EQ(wglCalls, 0);
  EXPECT_EQ(gdiCalls, 0);
}

}  // namespace
