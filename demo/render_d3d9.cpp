// Direct3D 9, imported at load time as the demo game always did: the D3D9
// hook library's chain starts at d3d9.dll's Direct3DCreate9.
#include <d3d9.h>

#include "renderer.h"

namespace {

D3DPRESENT_PARAMETERS PresentParameters(HWND window) {
  D3DPRESENT_PARAMETERS parameters{};
  parameters.Windowed = TRUE;
  parameters.SwapEffect = D3DSWAPEFFECT_DISCARD;
  parameters.BackBufferFormat = D3DFMT_UNKNOWN;
  parameters.hDeviceWindow = window;
  parameters.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
  return parameters;
}

class D3D9Renderer : public Renderer {
 public:
  explicit D3D9Renderer(const DemoSettings& settings) : settings_(settings) {}

  ~D3D9Renderer() override {
    for (IDirect3DDevice9* device : devices_) {
      if (device) device->Release();
    }
    if (second_) second_->Release();
    if (first_) first_->Release();
  }

  bool Create(const HWND* windows, int count) override {
    for (int i = 0; i < count; ++i) windows_[i] = windows[i];
    first_ = Direct3DCreate9(D3D_SDK_VERSION);
    second_ = settings_.createTwice ? Direct3DCreate9(D3D_SDK_VERSION) : nullptr;
    if (!first_ || (settings_.createTwice && !second_)) {
      report_.createResult = E_FAIL;
      return false;
    }
    if (settings_.failFirstDevice) report_.failedResult = FailingCreateDevice(windows[0]);
    for (int i = 0; i < count; ++i) {
      // With two objects the last device comes from the second, so both go through CreateDevice.
      IDirect3D9* owner = settings_.createTwice && i == count - 1 ? second_ : first_;
      D3DPRESENT_PARAMETERS parameters = PresentParameters(windows[i]);
      report_.createResult = owner->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, windows[i],
                                                 D3DCREATE_SOFTWARE_VERTEXPROCESSING, &parameters, &devices_[i]);
      if (FAILED(report_.createResult)) {
        devices_[i] = nullptr;
        return false;
      }
    }
    return true;
  }

  bool DrawAndPresent(int index, double timeMs, int frame) override {
    IDirect3DDevice9* device = devices_[index];
    if (frame == settings_.resetAtFrame) {
      ++report_.resets;
      D3DPRESENT_PARAMETERS parameters = PresentParameters(windows_[index]);
      if (FAILED(device->Reset(&parameters))) ++report_.resetFailures;
    }
    const Scene scene = ComputeScene(timeMs, index, kClientWidth);
    device->Clear(0, nullptr, D3DCLEAR_TARGET, D3DCOLOR_XRGB(scene.red, scene.green, scene.blue), 1.0f, 0);
    D3DRECT box = {scene.boxLeft, Scene::kBoxTop, scene.boxLeft + Scene::kBoxSize, Scene::kBoxTop + Scene::kBoxSize};
    device->Clear(1, &box, D3DCLEAR_TARGET, D3DCOLOR_XRGB(Scene::kBoxRed, Scene::kBoxGreen, Scene::kBoxBlue), 1.0f,
                  0);
    device->BeginScene();
    device->EndScene();
    return SUCCEEDED(device->Present(nullptr, nullptr, nullptr, nullptr));
  }

 private:
  // A device creation that fails: an adapter number past the last adapter.
  HRESULT FailingCreateDevice(HWND window) {
    D3DPRESENT_PARAMETERS parameters{};
    parameters.Windowed = TRUE;
    parameters.SwapEffect = D3DSWAPEFFECT_DISCARD;
    parameters.hDeviceWindow = window;
    IDirect3DDevice9* device = nullptr;
    const HRESULT result = first_->CreateDevice(first_->GetAdapterCount() + 7, D3DDEVTYPE_HAL, window,
                                                D3DCREATE_SOFTWARE_VERTEXPROCESSING, &parameters, &device);
    if (SUCCEEDED(result) && device) device->Release();
    return result;
  }

  const DemoSettings settings_;
  HWND windows_[kMaxDevices] = {};
  IDirect3D9* first_ = nullptr;
  IDirect3D9* second_ = nullptr;
  IDirect3DDevice9* devices_[kMaxDevices] = {};
};

}  // namespace

std::unique_ptr<Renderer> MakeD3D9Renderer(const DemoSettings& settings) {
  return std::make_unique<D3D9Renderer>(settings);
}
