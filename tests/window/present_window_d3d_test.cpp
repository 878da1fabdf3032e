// Direct3D 8 and 9: the present's destination override, else the device's
// device window, else its focus window; one row each (tests/common/d3d_renderer.h).
#include <gtest/gtest.h>

#include "chain_harness.h"
#include "d3d_renderer.h"
#include "window_scene.h"

namespace {

constexpr DWORD kSceneColor = 0xFF14145A;  // XRGB 20, 20, 90

class PresentWindowD3D : public testing::TestWithParam<const D3DRenderer*> {};

// Window 0: a device whose device window is its focus window, presenting
// without an override and with one naming window 0. Window 1: a second
// device with window 0 as focus and window 1 as device window, and the first
// device with an override naming window 1.
TEST_P(PresentWindowD3D, EachFrameOnItsOwnWindow) {
  const D3DRenderer& r = *GetParam();
  ForegroundHolder holder;
  ASSERT_TRUE(holder.ok()) << "no window of another process in front";
  const std::vector<HWND> windows = {MakeSceneWindow(0), MakeSceneWindow(1)};
  GameFolder folder(r.library);
  ASSERT_TRUE(folder.ok());
  HookLibrary hook(folder.HookPath());
  ASSERT_TRUE(hook.ok());
  hook.Command(CMD_PACING_OFF);  // no sleep: the window is read as the step left it

  HMODULE api = LoadLibraryW(r.module);
  ASSERT_NE(api, nullptr);
  void* const create = reinterpret_cast<void*>(GetProcAddress(api, r.createExport));
  ASSERT_NE(create, nullptr);
  void* d3d = r.createObject(create);
  ASSERT_NE(d3d, nullptr);
  void* first = r.createDeviceWith(d3d, windows[0], nullptr);
  void* second = r.createDeviceWith(d3d, windows[0], windows[1]);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);

  int frame = 0;
  auto present = [&](int window) {
    const bool viaOverride = ++frame % 4 >= 2;
    void* device = viaOverride || window == 0 ? first : second;
    r.clear(device, kSceneColor);
    return SUCCEEDED(r.presentTo(device, viaOverride ? windows[window] : nullptr));
  };
  const TurnResult result = PresentInTurn(windows, Alternating(16), present, holder, hook.record(), 4, 10);

  EXPECT_EQ(result.failedPresents, 0);
  EXPECT_EQ(result.holderNotInFront, 0) << "the test's windows took the foreground";
  EXPECT_EQ(result.counterOnPresented, result.frames);
  EXPECT_EQ(result.counterElsewhere, 0);
  ReleaseObject(second);
  ReleaseObject(first);
  ReleaseObject(d3d);
  FreeLibrary(api);
  for (HWND window : windows) DestroyWindow(window);
}

INSTANTIATE_TEST_SUITE_P(Renderers, PresentWindowD3D, testing::Values(&kD3D9Renderer, &kD3D8Renderer),
                         [](const testing::TestParamInfo<const D3DRenderer*>& info) { return info.param->name; });

}  // namespace
