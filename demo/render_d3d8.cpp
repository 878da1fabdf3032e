// Direct3D 8, loaded at run time. Kept apart from the DXGI renderers: the
// toolchain's d3d8types.h and dxgitype.h both define D3DCOLORVALUE.
#include <d3d8.h>

#include "renderer.h"

namespace {

using Direct3DCreate8Function = IDirect3D8*(WINAPI*)(UINT sdkVersion);

class D3D8Renderer : public Renderer {
 public:
  explicit D3D8Renderer(const DemoSettings& settings) : settings_(settings) {}

  ~D3D8Renderer() override {
    for (IDirect3DDevice8* device : devices_) {
      if (device) device->Release();
    }
    if (second_) second_->Release();
    if (first_) first_->Release();
    if (module_) FreeLibrary(module_);
  }

  bool Create(const HWND* windows, int count) override {
    for (int i = 0; i < count; ++i) windows_[i] = windows[i];
    module_ = LoadLibraryW(L"d3d8.dll");
    const auto create = FindExport<Direct3DCreate8Function>(module_, "Direct3DCreate8");
    if (!create) {
      report_.createResult = LastErrorResult();
      return false;
    }
    first_ = create(D3D_SDK_VERSION);
    second_ = settings_.createTwice ? create(D3D_SDK_VERSION) : nullptr;
    if (!first_ || (settings_.createTwice && !second_)) {
      report_.createResult = E_FAIL;
      return false;
    }
    // Windowed Direct3D 8 needs the display's own format for its back buffer.
    D3DDISPLAYMODE mode{};
    report_.createResult = first_->GetAdapterDisplayMode(D3DADAPTER_DEFAULT, &mode);
    if (FAILED(report_.createResult)) return false;
    format_ = mode.Format;
    if (settings_.failFirstDevice) report_.failedResult = FailingCreateDevice(windows[0]);
    for (int i = 0; i < count; ++i) {
      // With two objects the last device comes from the second, so both go through CreateDevice.
      IDirect3D8* owner = settings_.createTwice && i == count - 1 ? second_ : first_;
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
    IDirect3DDevice8* device = devices_[index];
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
  D3DPRESENT_PARAMETERS PresentParameters(HWND window) const {
    D3DPRESENT_PARAMETERS parameters{};
    parameters.Windowed = TRUE;
    parameters.SwapEffect = D3DSWAPEFFECT_DISCARD;
    parameters.BackBufferFormat = format_;
    parameters.hDeviceWindow = window;
    return parameters;
  }

  // A device creation that fails: an adapter number past the last adapter.
  HRESULT FailingCreateDevice(HWND window) {
    D3DPRESENT_PARAMETERS parameters = PresentParameters(window);
    IDirect3DDevice8* device = nullptr;
    const HRESULT result = first_->CreateDevice(first_->GetAdapterCount() + 7, D3DDEVTYPE_HAL, window,
                                                D3DCREATE_SOFTWARE_VERTEXPROCESSING, &parameters, &device);
    if (SUCCEEDED(result) && device) device->Release();
    return result;
  }

  const DemoSettings settings_;
  HMODULE module_ = nullptr;
  D3DFORMAT format_ = D3DFMT_UNKNOWN;
  HWND windows_[kMaxDevices] = {};
  IDirect3D8* first_ = nullptr;
  IDirect3D8* second_ = nullptr;
  IDirect3DDevice8* devices_[kMaxDevices] = {};
};

}  // namespace

std::unique_ptr<Renderer> MakeD3D8Renderer(const DemoSettings& settings) {
  return std::make_unique<D3D8Renderer>(settings);
}
