// Apart from Direct3D 9: the toolchain's d3d8types.h and d3d9types.h clash.
#include <d3d8.h>

#include "presenter.h"

namespace {

class D3D8Presenter : public Presenter {
 public:
  explicit D3D8Presenter(HWND window) : module_(LoadLibraryW(L"d3d8.dll")) {
    using Create = IDirect3D8*(WINAPI*)(UINT);
    auto create = module_ ? reinterpret_cast<Create>(reinterpret_cast<void*>(GetProcAddress(module_, "Direct3DCreate8")))
                          : nullptr;
    d3d_ = create ? create(D3D_SDK_VERSION) : nullptr;
    if (!d3d_) return;
    // Windowed Direct3D 8 needs the display's own format for its back buffer.
    D3DDISPLAYMODE mode{};
    if (FAILED(d3d_->GetAdapterDisplayMode(D3DADAPTER_DEFAULT, &mode))) return;
    D3DPRESENT_PARAMETERS parameters{};
    parameters.Windowed = TRUE;
    parameters.SwapEffect = D3DSWAPEFFECT_DISCARD;
    parameters.BackBufferFormat = mode.Format;
    parameters.hDeviceWindow = window;
    if (FAILED(d3d_->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, window, D3DCREATE_SOFTWARE_VERTEXPROCESSING,
                                  &parameters, &device_))) {
      device_ = nullptr;
    }
  }
  ~D3D8Presenter() override {
    if (device_) device_->Release();
    if (d3d_) d3d_->Release();
    if (module_) FreeLibrary(module_);
  }
  bool ok() const override { return device_ != nullptr; }
  bool Present() override { return SUCCEEDED(device_->Present(nullptr, nullptr, nullptr, nullptr)); }

 private:
  HMODULE module_;
  IDirect3D8* d3d_ = nullptr;
  IDirect3DDevice8* device_ = nullptr;
};

}  // namespace

std::unique_ptr<Presenter> MakeD3D8Presenter(HWND window) { return std::make_unique<D3D8Presenter>(window); }
