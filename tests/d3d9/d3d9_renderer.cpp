// Direct3D 9's row of the renderer tables (tests/hook/d3d_renderer.h).
#include <d3d9.h>

#include "d3d9_slots.h"
#include "d3d_renderer.h"

namespace {

void* CreateObject(void* create) {
  return reinterpret_cast<IDirect3D9*(WINAPI*)(UINT)>(create)(D3D_SDK_VERSION);
}

void* CreateDevice(void* object, HWND window) {
  D3DPRESENT_PARAMETERS parameters{};
  parameters.Windowed = TRUE;
  parameters.SwapEffect = D3DSWAPEFFECT_DISCARD;
  parameters.hDeviceWindow = window;
  parameters.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
  IDirect3DDevice9* device = nullptr;
  static_cast<IDirect3D9*>(object)->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, window,
                                                 D3DCREATE_SOFTWARE_VERTEXPROCESSING, &parameters, &device);
  return device;
}

HRESULT Present(void* device) {
  return static_cast<IDirect3DDevice9*>(device)->Present(nullptr, nullptr, nullptr, nullptr);
}

}  // namespace

const D3DRenderer kD3D9Renderer = {"D3D9",        "Pacemark_D3D9.dll",     L"d3d9.dll",
                                   "Direct3DCreate9", d3d9_slots::kCreateDevice, d3d9_slots::kPresent,
                                   CreateObject,  CreateDevice,            Present};
