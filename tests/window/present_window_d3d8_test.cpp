// Direct3D 8: the present's destination override, else the device window
// its creation was told, else its focus window.
#include <d3d8.h>

#include <gtest/gtest.h>

#include "chain_harness.h"
#include "window_scene.h"

namespace {

constexpr char kD3D8HookLibrary[] = "Pacemark_D3D8.dll";

template <typename Interface>
void SafeRelease(Interface*& object) {
  if (object) object->Release();
  object = nullptr;
}

IDirect3DDevice8* MakeDevice(IDirect3D8* d3d, HWND focus, HWND deviceWindow) {
  D3DDISPLAYMODE mode{};
  if (FAILED(d3d->GetAdapterDisplayMode(D3DADAPTER_DEFAULT, &mode))) return nullptr;
  D3DPRESENT_PARAMETERS parameters{};
  parameters.Windowed = TRUE;
  parameters.SwapEffect = D3DSWAPEFFECT_DISCARD;
  parameters.BackBufferFormat = mode.Format;
  parameters.hDeviceWindow = deviceWindow;
  IDirect3DDevice8* device = nullptr;
  if (FAILED(d3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, focus, D3DCREATE_SOFTWARE_VERTEXPROCESSING,
                               &parameters, &device))) {
    return nullptr;
  }
  return device;
}

// As for Direct3D 9: window 1 is reached by a second device's device window
// (its focus window is window 0) and by the first device's override.
TEST(PresentWindow, D3D8EachFrameOnItsOwnWindow) {
  ForegroundHolder holder;
  ASSERT_TRUE(holder.ok()) << "no window of another process in front";
  const std::vector<HWND> windows = {MakeSceneWindow(0), MakeSceneWindow(1)};
  GameFolder folder(kD3D8HookLibrary);
  ASSERT_TRUE(folder.ok());
  HookLibrary hook(folder.HookPath());
  ASSERT_TRUE(hook.ok());
  hook.Command(CMD_PACING_OFF);

  IDirect3D8* d3d = Direct3DCreate8(D3D_SDK_VERSION);
  ASSERT_NE(d3d, nullptr);
  IDirect3DDevice8* first = MakeDevice(d3d, windows[0], nullptr);
  IDirect3DDevice8* second = MakeDevice(d3d, windows[0], windows[1]);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);

  int frame = 0;
  auto present = [&](int window) {
    const bool viaOverride = ++frame % 4 >= 2;
    IDirect3DDevice8* device = viaOverride || window == 0 ? first : second;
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
