// Direct3D 9, imported at load time as the demo game always did: the D3D9
// hook library's chain starts at d3d9.dll's Direct3DCreate9.
#include <d3d9.h>

#include "render_direct3d.h"

namespace {

struct D3D9 {
  using Direct3D = IDirect3D9;
  using Device = IDirect3DDevice9;
  using Parameters = D3DPRESENT_PARAMETERS;
  using SwapChain = IDirect3DSwapChain9;

  HRESULT Load() { return S_OK; }
  IDirect3D9* Create() { return Direct3DCreate9(D3D_SDK_VERSION); }
  IDirect3D9* CreateEx() {
    IDirect3D9Ex* direct3d = nullptr;
    return SUCCEEDED(Direct3DCreate9Ex(D3D_SDK_VERSION, &direct3d)) ? direct3d : nullptr;
  }
  // A flip-model device, as Direct3D 9Ex games make them.
  HRESULT CreateDeviceEx(IDirect3D9* direct3d, HWND window, IDirect3DDevice9** device) {
    auto parameters = WindowedParameters<D3DPRESENT_PARAMETERS>(window, D3DFMT_X8R8G8B8);
    parameters.SwapEffect = D3DSWAPEFFECT_FLIPEX;
    parameters.BackBufferCount = 2;
    parameters.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
    IDirect3DDevice9Ex* made = nullptr;
    const HRESULT result = static_cast<IDirect3D9Ex*>(direct3d)->CreateDeviceEx(
        D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, window, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &parameters, nullptr, &made);
    *device = made;
    return result;
  }
  HRESULT PresentEx(IDirect3DDevice9* device) {
    return static_cast<IDirect3DDevice9Ex*>(device)->PresentEx(nullptr, nullptr, nullptr, nullptr, 0);
  }
  HRESULT ImplicitChain(IDirect3DDevice9* device, IDirect3DSwapChain9** chain) {
    return device->GetSwapChain(0, chain);
  }
  HRESULT AdditionalChain(IDirect3DDevice9* device, D3DPRESENT_PARAMETERS* parameters, IDirect3DSwapChain9** chain) {
    return device->CreateAdditionalSwapChain(parameters, chain);
  }
  HRESULT PresentChain(IDirect3DSwapChain9* chain) { return chain->Present(nullptr, nullptr, nullptr, nullptr, 0); }
  HRESULT Prepare(IDirect3D9*) { return S_OK; }
  D3DPRESENT_PARAMETERS PresentParameters(HWND window) const {
    auto parameters = WindowedParameters<D3DPRESENT_PARAMETERS>(window, D3DFMT_UNKNOWN);
    parameters.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
    return parameters;
  }
  IUnknown* DefaultPoolTexture(IDirect3DDevice9* device) {
    IDirect3DTexture9* texture = nullptr;
    if (FAILED(device->CreateTexture(64, 64, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &texture, nullptr)))
      return nullptr;
    return texture;
  }
};

}  // namespace

std::unique_ptr<Renderer> MakeD3D9Renderer(const DemoSettings& settings) {
  return std::make_unique<Direct3DRenderer<D3D9>>(settings);
}
