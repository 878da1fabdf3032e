// Direct3D 9: the present's destination override, else the device's device
// window, else its focus window.
#include <d3d9.h>

#include <gtest/gtest.h>

#include "chain_harness.h"
#include "window_scene.h"

namespace {

template <typename Interface>
void SafeRelease(Interface*& object) {
  if (object) object->Release();
  object = nullptr;
}

IDirect3DDevice9* MakeDevice(IDirect3D9* d3d, HWND focus, HWND deviceWindow) {
  D3DPRESENT_PARAMETERS parameters{};
  parameters.Windowed = TRUE;
  parameters.SwapEffect = D3DSWAPEFFECT_DISCARD;
  parameters.BackBufferFormat = D3DFMT_UNKNOWN;
  parameters.hDeviceWindow = deviceWindow;
  parameters.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
  IDirect3DDevice9* device = nullptr;
  if (FAILED(d3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, focus, D3DCREATE_SOFTWARE_VERTEXPROCESSING,
                               &parameters, &device))) {
    return nullptr;
  }
  return device;
}

// Window 0: a device whose device window is its focus window, presenting
// without an override and with one naming window 0. Window 1: a second
// device with window 0 as focus and window 1 as device window, and the first
// device with an override naming window 1.
TEST(PresentWindow, D3D9EachFrameOnItsOwnWindow) {
  ForegroundHolder holder;
  ASSERT_TRUE(holder.ok()) << "no window of another process in front";
  const std::vector<HWND> windows = {MakeSceneWindow(0), MakeSceneWindow(1)};
  GameFolder folder;
  ASSERT_TRUE(folder.ok());
  HookLibrary hook(folder.HookPath());
  ASSERT_TRUE(hook.ok());
  hook.Command(CMD_PACING_OFF);  // no sleep: the window is read as the step left it

  IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
  ASSERT_NE(d3d, nullptr);
  IDirect3DDevice9* first = MakeDevice(d3d, windows[0], nullptr);
  IDirect3DDevice9* second = MakeDevice(d3d, windows[0], windows[1]);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);

  int frame = 0;
  auto present = [&](int window) {
    const bool viaOverride = ++frame % 4 >= 2;
    IDirect3DDevice9* device = viaOverride || window == 0 ? first : second;
    device->Clear(0, nullptr, D3DCLEAR_TARGET, D3DCOLOR_XRGB(20, 20, 90), 1.0f, 0);
    return SUCCEEDED(device->Present(nullptr, nullptr, viaOverride ? windows[window] : nullptr, nullptr));
  };
  const TurnResult result = PresentInTurn(windows, Alternating(16), present, holder, hook.record(), 4, 10);

  EXPECT_EQ(result.failedPresents, 0);
  EXPECT_EQ(result.holderNotInFront, 0) << "the test's windows took the foreground";
  EXPECT_EQ(result.counterOnPresented, result.frames);
  EXPECT_EQ(result.counterElsewhere, 0);
  SafeRelease(second);
  SafeRelease(first);
  SafeRelease(d3d);
  for (HWND window : windows) DestroyWindow(window);
}

}  // namespace
