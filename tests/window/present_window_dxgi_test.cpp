// DXGI: the swap chain's output window, whichever way the chain was made.
#include <d3d11.h>
#include <dxgi1_2.h>

#include <gtest/gtest.h>

#include "chain_harness.h"
#include "com_ref.h"
#include "window_scene.h"

namespace {

constexpr char kDxgiHookLibrary[] = "Pacemark_D3D10.dll";

// A chain's back buffer as a render target, to clear before each present.
ID3D11RenderTargetView* TargetOf(ID3D11Device* device, IDXGISwapChain* chain) {
  ID3D11Texture2D* buffer = nullptr;
  if (FAILED(chain->GetBuffer(0, __uuidof(ID3D11Texture2D), reinterpret_cast<void**>(&buffer)))) return nullptr;
  ID3D11RenderTargetView* view = nullptr;
  if (FAILED(device->CreateRenderTargetView(buffer, nullptr, &view))) view = nullptr;
  buffer->Release();
  return view;
}

// Window 0 by D3D11CreateDeviceAndSwapChain, window 1 by the device's
// factory's CreateSwapChainForHwnd; Present and Present1 in turn.
TEST(PresentWindow, DxgiTwoSwapChainsEachFrameOnItsOwnWindow) {
  ForegroundHolder holder;
  ASSERT_TRUE(holder.ok()) << "no window of another process in front";
  const std::vector<HWND> windows = {MakeSceneWindow(0), MakeSceneWindow(1)};
  GameFolder folder(kDxgiHookLibrary);
  ASSERT_TRUE(folder.ok());
  HookLibrary hook(folder.HookPath());
  ASSERT_TRUE(hook.ok());
  hook.Command(CMD_PACING_OFF);

  DXGI_SWAP_CHAIN_DESC desc{};
  desc.BufferDesc.Width = kSceneWidth;
  desc.BufferDesc.Height = kSceneHeight;
  desc.BufferDesc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
  desc.SampleDesc.Count = 1;
  desc.BufferUsage = DXGI_USAGE_RENDER_TARGET_OUTPUT;
  desc.BufferCount = 1;
  desc.OutputWindow = windows[0];
  desc.Windowed = TRUE;
  desc.SwapEffect = DXGI_SWAP_EFFECT_DISCARD;
  IDXGISwapChain* chains[2] = {};
  ID3D11Device* device = nullptr;
  ID3D11DeviceContext* context = nullptr;
  ASSERT_EQ(D3D11CreateDeviceAndSwapChain(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, nullptr, 0, D3D11_SDK_VERSION,
                                          &desc, &chains[0], &device, nullptr, &context),
            S_OK);

  IDXGIDevice* dxgiDevice = nullptr;
  IDXGIAdapter* adapter = nullptr;
  IDXGIFactory2* factory = nullptr;
  ASSERT_EQ(device->QueryInterface(__uuidof(IDXGIDevice), reinterpret_cast<void**>(&dxgiDevice)), S_OK);
  ASSERT_EQ(dxgiDevice->GetAdapter(&adapter), S_OK);
  ASSERT_EQ(adapter->GetParent(__uuidof(IDXGIFactory2), reinterpret_cast<void**>(&factory)), S_OK);
  DXGI_SWAP_CHAIN_DESC1 desc1{};
  desc1.Width = kSceneWidth;
  desc1.Height = kSceneHeight;
  desc1.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
  desc1.SampleDesc.Count = 1;
  desc1.BufferUsage = DXGI_USAGE_RENDER_TARGET_OUTPUT;
  desc1.BufferCount = 1;
  desc1.SwapEffect = DXGI_SWAP_EFFECT_DISCARD;
  IDXGISwapChain1* chain1 = nullptr;
  ASSERT_EQ(factory->CreateSwapChainForHwnd(device, windows[1], &desc1, nullptr, nullptr, &chain1), S_OK);
  chains[1] = chain1;
  ID3D11RenderTargetView* targets[2] = {TargetOf(device, chains[0]), TargetOf(device, chains[1])};
  ASSERT_NE(targets[0], nullptr);
  ASSERT_NE(targets[1], nullptr);

  int frame = 0;
  auto present = [&](int window) {
    const float colour[4] = {0.1f, 0.1f, 0.35f, 1.0f};
    context->ClearRenderTargetView(targets[window], colour);
    if (++frame % 4 < 2) return SUCCEEDED(chains[window]->Present(0, 0));
    IDXGISwapChain1* one = nullptr;
    if (FAILED(chains[window]->QueryInterface(__uuidof(IDXGISwapChain1), reinterpret_cast<void**>(&one)))) {
      return false;
    }
    const DXGI_PRESENT_PARAMETERS parameters{};
    const bool presented = SUCCEEDED(one->Present1(0, 0, &parameters));
    one->Release();
    return presented;
  };
  const TurnResult result = PresentInTurn(windows, Alternating(16), present, holder, hook.record(), 4, 10);

  EXPECT_EQ(result.failedPresents, 0);
  EXPECT_EQ(result.holderNotInFront, 0) << "the test's windows took the foreground";
  EXPECT_EQ(result.counterOnPresented, result.frames);
  EXPECT_EQ(result.counterElsewhere, 0);
  for (auto*& target : targets) SafeRelease(target);
  for (auto*& chain : chains) SafeRelease(chain);
  SafeRelease(factory);
  SafeRelease(adapter);
  SafeRelease(dxgiDevice);
  SafeRelease(context);
  SafeRelease(device);
  for (HWND window : windows) DestroyWindow(window);
}

}  // namespace
