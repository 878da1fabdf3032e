// Pacemark_OGL.dll loaded into the test itself, as the launcher loads it:
// every swap path counts one frame however the platform nests them, the
// game's results and errors pass through, and unloading restores every byte.
#include <gtest/gtest.h>

#include "chain_harness.h"
#include "gl_window.h"
#include "hook_probe.h"
#include "ogl_entries.h"

using namespace ogl_entries;

namespace {

constexpr const char* kLibrary = "Pacemark_OGL.dll";

template <typename Fn>
Fn Find(HMODULE module, const char* name) {
  return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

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
  GlEntries gl{openGl};
  GlWindow window{&gl};
  HookedGlScene() {
    if (ok()) hook.Command(CMD_PACING_OFF);
  }
  ~HookedGlScene() {
    if (openGl) FreeLibrary(openGl);
  }
  bool ok() const { return openGl && entries.ok() && folder.ok() && hook.ok() && gl.ok() && window.hasContext(); }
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
    CodeBytes before[3];
    for (int i = 0; i < 3; ++i) before[i] = ReadCode(code[i]);
    // The end of a context too: the frame text forgets its texture there.
    const void* deleteContext = reinterpret_cast<void*>(GetProcAddress(openGl, kWglDeleteContext));
    ASSERT_NE(deleteContext, nullptr);
    const CodeBytes deleteContextBefore = ReadCode(deleteContext);
    {
      HMODULE hook = LoadLibraryA(folder.HookPath().c_str());
      ASSERT_NE(hook, nullptr);
      for (int i = 0; i < 3; ++i) EXPECT_NE(ReadCode(code[i]), before[i]) << kPaths[i].label << " not hooked";
      EXPECT_NE(ReadCode(deleteContext), deleteContextBefore) << "wglDeleteContext not hooked";
      if (swapped) {
        const GlEntries gl(openGl);
        GlWindow window(&gl);
        ASSERT_TRUE(window.hasContext());
        for (const PathCase& c : kPaths) EXPECT_TRUE(Swap(entries, c.path, window.dc())) << c.label;
      }
      ASSERT_TRUE(FreeLibrary(hook));
    }
    for (int i = 0; i < 3; ++i) EXPECT_EQ(ReadCode(code[i]), before[i]) << kPaths[i].label;
    EXPECT_EQ(ReadCode(deleteContext), deleteContextBefore) << "wglDeleteContext";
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
