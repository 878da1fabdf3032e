// Direct3D 9, imported at load time as the demo game always did: the D3D9
// hook library's chain starts at d3d9.dll's Direct3DCreate9.
#include <d3d9.h>

#include "render_direct3d.h"

namespace {

struct D3D9 {
  using Direct3D = IDirect3D9;
  using Device = IDirect3DDevice9;
  using Parameters = D3DPRESENT_PARAMETERS;

  HRESULT Load() { return S_OK; }
  IDirect3D9* Create() { return Direct3DCreate9(D3D_SDK_VERSION); }
  HRESULT Prepare(IDirect3D9*) { return S_OK; }
  D3DPRESENT_PARAMETERS PresentParameters(HWND window) const {
    auto parameters = WindowedParameters<D3DPRESENT_PARAMETERS>(window, D3DFMT_UNKNOWN);
    parameters.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
    return parameters;
  }
  IUnknown* DefaultPoolTexture(IDirect3DDevice9* device) {
    IDirect3DTexture9* texture = nullptr;
    if (FAILED(device->CreateTexture(64, 64, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &texture, nullptr))) return nullptr;
    return texture;
  }
};

}  // namespace

std::unique_ptr<Renderer> MakeD3D9Renderer(const DemoSettings& settings) {
  return std::make_unique<Direct3DRenderer<D3D9>>(settings);
}
