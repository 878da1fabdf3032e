#include <d3d9.h>

#include "presenter.h"

namespace {

class D3D9Presenter : public Presenter {
 public:
  explicit D3D9Presenter(HWND window) : module_(LoadLibraryW(L"d3d9.dll")) {
    using Create = IDirect3D9*(WINAPI*)(UINT);
    auto create = module_ ? reinterpret_cast<Create>(reinterpret_cast<void*>(GetProcAddress(module_, "Direct3DCreate9")))
                          : nullptr;
    d3d_ = create ? create(D3D_SDK_VERSION) : nullptr;
    if (!d3d_) return;
    D3DPRESENT_PARAMETERS parameters{};
    parameters.Windowed = TRUE;
    parameters.SwapEffect = D3DSWAPEFFECT_DISCARD;
    parameters.hDeviceWindow = window;
    parameters.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
    if (FAILED(d3d_->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, window, D3DCREATE_SOFTWARE_VERTEXPROCESSING,
                                  &parameters, &device_))) {
      device_ = nullptr;
    }
  }
  ~D3D9Presenter() override {
    if (device_) device_->Release();
    if (d3d_) d3d_->Release();
    if (module_) FreeLibrary(module_);
  }
  bool ok() const override { return device_ != nullptr; }
  bool Present() override { return SUCCEEDED(device_->Present(nullptr, nullptr, nullptr, nullptr)); }

 private:
  HMODULE module_;
  IDirect3D9* d3d_ = nullptr;
  IDirect3DDevice9* device_ = nullptr;
};

}  // namespace

std::unique_ptr<Presenter> MakeD3D9Presenter(HWND window) { return std::make_unique<D3D9Presenter>(window); }
