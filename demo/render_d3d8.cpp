// Direct3D 8, loaded at run time. Kept apart from the DXGI renderers: the
// toolchain's d3d8types.h and dxgitype.h both define D3DCOLORVALUE.
#include <d3d8.h>

#include "render_direct3d.h"

namespace {

using Direct3DCreate8Function = IDirect3D8*(WINAPI*)(UINT sdkVersion);

class D3D8 {
 public:
  using Direct3D = IDirect3D8;
  using Device = IDirect3DDevice8;
  using Parameters = D3DPRESENT_PARAMETERS;
  using SwapChain = IDirect3DSwapChain8;

  D3D8() = default;
  ~D3D8() {
    if (module_) FreeLibrary(module_);
  }
  D3D8(const D3D8&) = delete;
  D3D8& operator=(const D3D8&) = delete;

  HRESULT Load() {
    module_ = LoadLibraryW(L"d3d8.dll");
    create_ = FindExport<Direct3DCreate8Function>(module_, "Direct3DCreate8");
    return create_ ? S_OK : LastErrorResult();
  }
  IDirect3D8* Create() { return create_(D3D_SDK_VERSION); }
  // Direct3D 8 has no Ex device and no way to its implicit swap chain.
  IDirect3D8* CreateEx() { return nullptr; }
  HRESULT CreateDeviceEx(IDirect3D8*, HWND, IDirect3DDevice8**) { return E_NOTIMPL; }
  HRESULT PresentEx(IDirect3DDevice8*) { return E_NOTIMPL; }
  HRESULT ImplicitChain(IDirect3DDevice8*, IDirect3DSwapChain8**) { return E_NOTIMPL; }
  HRESULT AdditionalChain(IDirect3DDevice8* device, D3DPRESENT_PARAMETERS* parameters, IDirect3DSwapChain8** chain) {
    return device->CreateAdditionalSwapChain(parameters, chain);
  }
  HRESULT PresentChain(IDirect3DSwapChain8* chain) { return chain->Present(nullptr, nullptr, nullptr, nullptr); }
  // Windowed Direct3D 8 needs the display's own format for its back buffer.
  HRESULT Prepare(IDirect3D8* direct3d) {
    D3DDISPLAYMODE mode{};
    const HRESULT result = direct3d->GetAdapterDisplayMode(D3DADAPTER_DEFAULT, &mode);
    format_ = mode.Format;
    return result;
  }
  D3DPRESENT_PARAMETERS PresentParameters(HWND window) const {
    return WindowedParameters<D3DPRESENT_PARAMETERS>(window, format_);
  }
  IUnknown* DefaultPoolTexture(IDirect3DDevice8* device) {
    IDirect3DTexture8* texture = nullptr;
    if (FAILED(device->CreateTexture(64, 64, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &texture))) return nullptr;
    return texture;
  }

 private:
  HMODULE module_ = nullptr;
  Direct3DCreate8Function create_ = nullptr;
  D3DFORMAT format_ = D3DFMT_UNKNOWN;
};

}  // namespace

std::unique_ptr<Renderer> MakeD3D8Renderer(const DemoSettings& settings) {
  return std::make_unique<Direct3DRenderer<D3D8>>(settings);
}
