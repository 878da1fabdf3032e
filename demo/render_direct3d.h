// The Direct3D 8 and 9 renderers: one template over the API's types. Their
// headers clash (both define D3DCOLORVALUE, D3DRECT, ...), so each API's file
// includes its own header, then this one, and instantiates it there.
//
// Api gives the types (Direct3D, Device, Parameters) and, holding what it
// loaded: Load() (S_OK or why not), Create() (a Direct3D object or null),
// Prepare(direct3d) (what it must learn before the first device),
// PresentParameters(window) and DefaultPoolTexture(device) (a texture in
// the default pool, which no Reset may leave alive; null on failure); for
// the other ways to show a frame (D3DPresent), SwapChain with
// ImplicitChain(device, &chain), AdditionalChain(device, parameters, &chain),
// PresentChain(chain), CreateDeviceEx(direct3d, window, &device) and
// PresentEx(device), each E_NOTIMPL where the API lacks it.
#pragma once

#include "renderer.h"

// A windowed device's present parameters on window, its back buffer in format.
template <typename Parameters, typename Format>
Parameters WindowedParameters(HWND window, Format format) {
  Parameters parameters{};
  parameters.Windowed = TRUE;
  parameters.SwapEffect = D3DSWAPEFFECT_DISCARD;
  parameters.BackBufferFormat = format;
  parameters.hDeviceWindow = window;
  return parameters;
}

template <typename Api>
class Direct3DRenderer : public Renderer {
 public:
  explicit Direct3DRenderer(const DemoSettings& settings) : settings_(settings) {}

  ~Direct3DRenderer() override {
    for (IUnknown* blocker : resetBlockers_) {
      if (blocker) blocker->Release();
    }
    for (SwapChain* chain : chains_) {
      if (chain) chain->Release();
    }
    for (Device* device : devices_) {
      if (device) device->Release();
    }
    if (second_) second_->Release();
    if (first_) first_->Release();
  }

  bool Create(const HWND* windows, int count) override {
    for (int i = 0; i < count; ++i) windows_[i] = windows[i];
    report_.createResult = api_.Load();
    if (FAILED(report_.createResult)) return false;
    first_ = settings_.d3dPresent == D3DPresent::kEx ? api_.CreateEx() : api_.Create();
    second_ = settings_.createTwice ? api_.Create() : nullptr;
    if (!first_ || (settings_.createTwice && !second_)) {
      report_.createResult = E_FAIL;
      return false;
    }
    report_.createResult = api_.Prepare(first_);
    if (FAILED(report_.createResult)) return false;
    if (settings_.failFirstDevice) report_.failedResult = FailingCreateDevice(windows[0]);
    // Through additional swap chains one device serves every window.
    const int deviceCount = settings_.d3dPresent == D3DPresent::kAdditional ? 1 : count;
    for (int i = 0; i < deviceCount; ++i) {
      // With two objects the last device comes from the second, so both go through CreateDevice.
      Direct3D* owner = settings_.createTwice && i == count - 1 ? second_ : first_;
      Parameters parameters = api_.PresentParameters(windows[i]);
      if (settings_.d3dPresent == D3DPresent::kEx) {
        report_.createResult = api_.CreateDeviceEx(owner, windows[i], &devices_[i]);
      } else {
        report_.createResult = owner->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, windows[i],
                                                   D3DCREATE_SOFTWARE_VERTEXPROCESSING, &parameters, &devices_[i]);
      }
      if (FAILED(report_.createResult)) {
        devices_[i] = nullptr;
        return false;
      }
    }
    for (int i = 0; i < count; ++i) {
      if (settings_.d3dPresent == D3DPresent::kChain) {
        report_.createResult = api_.ImplicitChain(devices_[i], &chains_[i]);
      } else if (settings_.d3dPresent == D3DPresent::kAdditional) {
        Parameters parameters = api_.PresentParameters(windows[i]);
        report_.createResult = api_.AdditionalChain(devices_[0], &parameters, &chains_[i]);
      }
      if (FAILED(report_.createResult)) {
        chains_[i] = nullptr;
        return false;
      }
    }
    return true;
  }

  bool DrawAndPresent(int index, double timeMs, int frame) override {
    Device* device = devices_[settings_.d3dPresent == D3DPresent::kAdditional ? 0 : index];
    if (frame == settings_.resetAtFrame) {
      ++report_.resets;
      Parameters parameters = api_.PresentParameters(windows_[index]);
      // Kept alive: the device stays lost, and a careless game presents on.
      if (settings_.failReset && !resetBlockers_[index]) resetBlockers_[index] = api_.DefaultPoolTexture(device);
      if (FAILED(device->Reset(&parameters))) ++report_.resetFailures;
    }
    // A lost device is not drawn on (wined3d's Clear crashes on one whose
    // Reset failed), but it is still presented, as careless games do.
    if (device->TestCooperativeLevel() == D3D_OK) {
      const Scene scene = ComputeScene(timeMs, index, kClientWidth);
      device->Clear(0, nullptr, D3DCLEAR_TARGET, D3DCOLOR_XRGB(scene.red, scene.green, scene.blue), 1.0f, 0);
      D3DRECT box = {scene.boxLeft, Scene::kBoxTop, scene.boxLeft + Scene::kBoxSize, Scene::kBoxTop + Scene::kBoxSize};
      device->Clear(1, &box, D3DCLEAR_TARGET, D3DCOLOR_XRGB(Scene::kBoxRed, Scene::kBoxGreen, Scene::kBoxBlue), 1.0f,
                    0);
      device->BeginScene();
      device->EndScene();
    }
    if (chains_[index]) return SUCCEEDED(api_.PresentChain(chains_[index]));
    if (settings_.d3dPresent == D3DPresent::kEx) return SUCCEEDED(api_.PresentEx(device));
    return SUCCEEDED(device->Present(nullptr, nullptr, nullptr, nullptr));
  }

 private:
  using Direct3D = typename Api::Direct3D;
  using Device = typename Api::Device;
  using Parameters = typename Api::Parameters;
  using SwapChain = typename Api::SwapChain;

  // A device creation that fails: an adapter number past the last adapter.
  HRESULT FailingCreateDevice(HWND window) {
    Parameters parameters = api_.PresentParameters(window);
    Device* device = nullptr;
    const HRESULT result = first_->CreateDevice(first_->GetAdapterCount() + 7, D3DDEVTYPE_HAL, window,
                                                D3DCREATE_SOFTWARE_VERTEXPROCESSING, &parameters, &device);
    if (SUCCEEDED(result) && device) device->Release();
    return result;
  }

  const DemoSettings settings_;
  Api api_;  // let go of after the destructor's body has released every object
  HWND windows_[kMaxDevices] = {};
  Direct3D* first_ = nullptr;
  Direct3D* second_ = nullptr;
  Device* devices_[kMaxDevices] = {};
  IUnknown* resetBlockers_[kMaxDevices] = {};  // what makes a device's Reset fail
  SwapChain* chains_[kMaxDevices] = {};        // by window, when frames are shown through swap chains
};
