#include <d3d9.h>
#include <windows.h>

#include <cstdint>

#include "d3d9_slots.h"
#include "hook_library.h"

namespace {

using Direct3DCreate9Fn = IDirect3D9*(WINAPI*)(UINT sdkVersion);
using ReleaseFn = ULONG(WINAPI*)(IUnknown* self);
using CreateDeviceFn = HRESULT(WINAPI*)(IDirect3D9* self, UINT adapter, D3DDEVTYPE deviceType, HWND focusWindow,
                                        DWORD behaviorFlags, D3DPRESENT_PARAMETERS* presentationParameters,
                                        IDirect3DDevice9** returnedDevice);
using PresentFn = HRESULT(WINAPI*)(IDirect3DDevice9* self, const RECT* sourceRect, const RECT* destRect,
                                   HWND destWindowOverride, const RGNDATA* dirtyRegion);

constexpr UINT kSdkVersion = 32;
static_assert(kSdkVersion == D3D_SDK_VERSION);

// Per process, not shared: a non-null pointer is the only record that its
// stage of the chain was reached; once hooked, each is the continuation.
Direct3DCreate9Fn realDirect3DCreate9 = nullptr;
CreateDeviceFn realCreateDevice = nullptr;
PresentFn realPresent = nullptr;
HMODULE d3d9Module = nullptr;

// The window a device presents to without an override: its swap chain's
// device window, else its focus window.
HWND DeviceWindow(void* target) {
  auto* device = static_cast<IDirect3DDevice9*>(target);
  HWND window = nullptr;
  IDirect3DSwapChain9* chain = nullptr;
  if (SUCCEEDED(device->GetSwapChain(0, &chain)) && chain) {
    D3DPRESENT_PARAMETERS parameters{};
    if (SUCCEEDED(chain->GetPresentParameters(&parameters))) window = parameters.hDeviceWindow;
    chain->Release();
  }
  D3DDEVICE_CREATION_PARAMETERS creation{};
  if (!window && SUCCEEDED(device->GetCreationParameters(&creation))) window = creation.hFocusWindow;
  return window;
}

HRESULT WINAPI HookedPresent(IDirect3DDevice9* self, const RECT* sourceRect, const RECT* destRect,
                             HWND destWindowOverride, const RGNDATA* dirtyRegion) {
  const HRESULT result = realPresent(self, sourceRect, destRect, destWindowOverride, dirtyRegion);
  // Whatever Present returned, a lost device included.
  PresentedFrame(presentWindows.Find(self, destWindowOverride, DeviceWindow));
  return result;
}

HRESULT WINAPI HookedCreateDevice(IDirect3D9* self, UINT adapter, D3DDEVTYPE deviceType, HWND focusWindow,
                                  DWORD behaviorFlags, D3DPRESENT_PARAMETERS* presentationParameters,
                                  IDirect3DDevice9** returnedDevice) {
  const HRESULT result =
      realCreateDevice(self, adapter, deviceType, focusWindow, behaviorFlags, presentationParameters, returnedDevice);
  if (result == D3D_OK && !realPresent) {
    // Attaching to the function behind the slot catches every device that
    // shares it; the method table itself is never written.
    realPresent = SlotFunction<PresentFn>(*returnedDevice, kPresentSlot);
    AttachOne(&realPresent, &HookedPresent);
  }
  return result;
}

IDirect3D9* WINAPI HookedDirect3DCreate9(UINT sdkVersion) {
  IDirect3D9* const result = realDirect3DCreate9(sdkVersion);
  if (result && !realCreateDevice) {
    realCreateDevice = SlotFunction<CreateDeviceFn>(result, kCreateDeviceSlot);
    AttachOne(&realCreateDevice, &HookedCreateDevice);
  }
  return result;
}

void Attach(HMODULE module) {
  // Through the static link, before any hook exists.
  if (IDirect3D9* probe = Direct3DCreate9(kSdkVersion)) SlotFunction<ReleaseFn>(probe, kReleaseSlot)(probe);
  DisableThreadLibraryCalls(module);
  d3d9Module = LoadLibraryW(L"d3d9.dll");
  if (!d3d9Module) return;
  realDirect3DCreate9 =
      reinterpret_cast<Direct3DCreate9Fn>(reinterpret_cast<void*>(GetProcAddress(d3d9Module, "Direct3DCreate9")));
  if (!realDirect3DCreate9) return;
  AttachOne(&realDirect3DCreate9, &HookedDirect3DCreate9);
}

// Removes the stages in reverse; the commit runs even with nothing to detach.
void Detach() {
  DetourTransactionBegin();
  DetourUpdateThread(GetCurrentThread());
  DetachOne(&realPresent, &HookedPresent);
  DetachOne(&realCreateDevice, &HookedCreateDevice);
  DetachOne(&realDirect3DCreate9, &HookedDirect3DCreate9);
  DetourTransactionCommit();
  if (d3d9Module) {
    FreeLibrary(d3d9Module);
    d3d9Module = nullptr;
  }
}

}  // namespace

// Attach hooks Direct3DCreate9, detach removes what was placed; never refuses to load.
BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) Attach(module);
  if (reason == DLL_PROCESS_DETACH) Detach();
  return TRUE;
}
