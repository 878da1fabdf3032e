// The layer below: Direct3D 11 on a hidden window of its own, presented
// inside the game's present (on its thread).
#include <windows.h>
#include <d3d11.h>
#include <dxgi.h>

#include "wrapper_layer.h"

namespace {
IDXGISwapChain* layerChain = nullptr;
}  // namespace

void MakeLayer() {
  const HMODULE d3d11 = LoadLibraryW(L"d3d11.dll");
  const auto create = reinterpret_cast<PFN_D3D11_CREATE_DEVICE_AND_SWAP_CHAIN>(
      reinterpret_cast<void*>(GetProcAddress(d3d11, "D3D11CreateDeviceAndSwapChain")));
  if (!create) return;
  const HWND window =
      CreateWindowExW(0, L"STATIC", L"layer", WS_POPUP, 0, 0, 64, 64, nullptr, nullptr, nullptr, nullptr);
  DXGI_SWAP_CHAIN_DESC desc{};
  desc.BufferDesc.Width = 64;
  desc.BufferDesc.Height = 64;
  desc.BufferDesc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
  desc.SampleDesc.Count = 1;
  desc.BufferUsage = DXGI_USAGE_RENDER_TARGET_OUTPUT;
  desc.BufferCount = 1;
  desc.OutputWindow = window;
  desc.Windowed = TRUE;
  ID3D11Device* device = nullptr;
  create(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, nullptr, 0, D3D11_SDK_VERSION, &desc, &layerChain, &device,
         nullptr, nullptr);
}

bool PresentLayer() { return layerChain && SUCCEEDED(layerChain->Present(0, 0)); }
