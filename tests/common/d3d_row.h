// One Direct3D 8 or 9 renderer row (d3d_renderer.h) over the API's own types,
// for the test folder whose translation unit includes that API's header.
// Api gives Object, Device and Complete, which fills in what the API's present
// parameters need beyond the shared ones (false: no device can be made).
#pragma once

#include "d3d_renderer.h"

template <typename Api>
struct D3DRow {
  using Object = typename Api::Object;
  using Device = typename Api::Device;

  static void* CreateObject(void* create) { return reinterpret_cast<Object*(WINAPI*)(UINT)>(create)(D3D_SDK_VERSION); }
  static void* CreateDeviceWith(void* object, HWND focus, HWND deviceWindow) {
    auto* d3d = static_cast<Object*>(object);
    D3DPRESENT_PARAMETERS parameters{};
    parameters.Windowed = TRUE;
    parameters.SwapEffect = D3DSWAPEFFECT_DISCARD;
    parameters.hDeviceWindow = deviceWindow;
    if (!Api::Complete(d3d, &parameters)) return nullptr;
    Device* device = nullptr;
    if (FAILED(d3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, focus, D3DCREATE_SOFTWARE_VERTEXPROCESSING,
                                 &parameters, &device)))
      return nullptr;
    return device;
  }
  static void* CreateDevice(void* object, HWND window) { return CreateDeviceWith(object, window, window); }
  static HRESULT PresentTo(void* device, HWND destination) {
    return static_cast<Device*>(device)->Present(nullptr, nullptr, destination, nullptr);
  }
  static HRESULT Present(void* device) { return PresentTo(device, nullptr); }
  static HRESULT Clear(void* device, DWORD color) {
    return static_cast<Device*>(device)->Clear(0, nullptr, D3DCLEAR_TARGET, color, 1.0f, 0);
  }

  static constexpr D3DRenderer Make(const char* name, const char* library, const wchar_t* module,
                                    const char* createExport, size_t createDeviceSlot, size_t presentSlot) {
    return {name,         library,      module,  createExport,     createDeviceSlot, presentSlot,
            CreateObject, CreateDevice, Present, CreateDeviceWith, PresentTo,        Clear};
  }
};
