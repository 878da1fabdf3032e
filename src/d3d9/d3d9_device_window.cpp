#include "d3d9_device_window.h"

#include <d3d9.h>

#include "com_ref.h"

HWND D3D9DeviceWindow(void* target) {
  auto* device = static_cast<IDirect3DDevice9*>(target);
  HWND window = nullptr;
  ComRef<IDirect3DSwapChain9> chain;
  if (SUCCEEDED(device->GetSwapChain(0, chain.out())) && chain) {
    D3DPRESENT_PARAMETERS parameters{};
    if (SUCCEEDED(chain->GetPresentParameters(&parameters))) window = parameters.hDeviceWindow;
  }
  D3DDEVICE_CREATION_PARAMETERS creation{};
  if (!window && SUCCEEDED(device->GetCreationParameters(&creation))) window = creation.hFocusWindow;
  return window;
}
