// Direct3D 8's row of the renderer tables (tests/hook/d3d_renderer.h).
#include <d3d8.h>

#include "d3d8_slots.h"
#include "d3d_renderer.h"

namespace {

void* CreateObject(void* create) {
  return reinterpret_cast<IDirect3D8*(WINAPI*)(UINT)>(create)(D3D_SDK_VERSION);
}

void* CreateDevice(void* object, HWND window) {
  auto* d3d = static_cast<IDirect3D8*>(object);
  D3DDISPLAYMODE mode{};
  if (FAILED(d3d->GetAdapterDisplayMode(D3DADAPTER_DEFAULT, &mode))) return nullptr;
  D3DPRESENT_PARAMETERS parameters{};
  parameters.Windowed = TRUE;
  parameters.SwapEffect = D3DSWAPEFFECT_DISCARD;
  parameters.BackBufferFormat = mode.Format;
  parameters.hDeviceWindow = window;
  IDirect3DDevice8* device = nullptr;
  d3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, window, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &parameters,
                    &device);
  return device;
}

HRESULT Present(void* device) {
  return static_cast<IDirect3DDevice8*>(device)->Present(nullptr, nullptr, nullptr, nullptr);
}

}  // namespace

const D3DRenderer kD3D8Renderer = {"D3D8",        "Pacemark_D3D8.dll",     L"d3d8.dll",
                                   "Direct3DCreate8", d3d8_slots::kCreateDevice, d3d8_slots::kPresent,
                                   CreateObject,  CreateDevice,            Present};
