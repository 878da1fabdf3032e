#include <d3d8.h>
#include <windows.h>

#include "d3d8_slots.h"
#include "hook_library.h"

namespace {

using Direct3DCreate8Fn = IDirect3D8*(WINAPI*)(UINT sdkVersion);
using CreateDeviceFn = HRESULT(WINAPI*)(IDirect3D8* self, UINT adapter, D3DDEVTYPE deviceType, HWND focusWindow,
                                        DWORD behaviorFlags, D3DPRESENT_PARAMETERS* presentationParameters,
                                        IDirect3DDevice8** returnedDevice);
using PresentFn = HRESULT(WINAPI*)(IDirect3DDevice8* self, const RECT* sourceRect, const RECT* destRect,
                                   HWND destWindowOverride, const RGNDATA* dirtyRegion);

// Never called: the reference puts d3d8.dll in the import table, so the loader
// has it loaded and initialised before this library's entry runs, and the
// LoadLibraryW there only counts a reference.
[[gnu::used]] const Direct3DCreate8Fn importedDirect3DCreate8 = &Direct3DCreate8;

// Per process, not shared: a non-null pointer is the only record that its
// stage of the chain was reached; once hooked, each is the continuation.
Direct3DCreate8Fn realDirect3DCreate8 = nullptr;
CreateDeviceFn realCreateDevice = nullptr;
PresentFn realPresent = nullptr;
HMODULE d3d8Module = nullptr;

// A device's focus window. Direct3D 8 has no device window to ask for: the
// creation hook remembers it, and this serves a device it has not seen.
HWND FocusWindow(void* target) {
  D3DDEVICE_CREATION_PARAMETERS creation{};
  return SUCCEEDED(static_cast<IDirect3DDevice8*>(target)->GetCreationParameters(&creation)) ? creation.hFocusWindow
                                                                                           : nullptr;
}

HRESULT WINAPI HookedPresent(IDirect3DDevice8* self, const RECT* sourceRect, const RECT* destRect,
                             HWND destWindowOverride, const RGNDATA* dirtyRegion) {
  const HRESULT result = realPresent(self, sourceRect, destRect, destWindowOverride, dirtyRegion);
  // Whatever Present returned, a lost device included.
  PresentedFrame(presentWindows.Find(self, destWindowOverride, FocusWindow));
  return result;
}

HRESULT WINAPI HookedCreateDevice(IDirect3D8* self, UINT adapter, D3DDEVTYPE deviceType, HWND focusWindow,
                                  DWORD behaviorFlags, D3DPRESENT_PARAMETERS* presentationParameters,
                                  IDirect3DDevice8** returnedDevice) {
  const HRESULT result =
      realCreateDevice(self, adapter, deviceType, focusWindow, behaviorFlags, presentationParameters, returnedDevice);
  if (result == D3D_OK && returnedDevice && *returnedDevice && presentationParameters) {
    const HWND deviceWindow = presentationParameters->hDeviceWindow;
    presentWindows.Remember(*returnedDevice, deviceWindow ? deviceWindow : focusWindow);
  }
  if (result == D3D_OK && returnedDevice && *returnedDevice && !realPresent) {
    // Attaching to the function behind the slot catches every device that
    // shares it, across Reset too; the method table itself is never written.
    realPresent = SlotFunction<PresentFn>(*returnedDevice, d3d8_slots::kPresent);
    AttachOne(&realPresent, &HookedPresent);
  }
  return result;
}

IDirect3D8* WINAPI HookedDirect3DCreate8(UINT sdkVersion) {
  IDirect3D8* const result = realDirect3DCreate8(sdkVersion);
  if (result && !realCreateDevice) {
    realCreateDevice = SlotFunction<CreateDeviceFn>(result, d3d8_slots::kCreateDevice);
    AttachOne(&realCreateDevice, &HookedCreateDevice);
  }
  return result;
}

void Attach(HMODULE module) {
  DisableThreadLibraryCalls(module);
  d3d8Module = LoadLibraryW(L"d3d8.dll");
  if (!d3d8Module) return;
  realDirect3DCreate8 =
      reinterpret_cast<Direct3DCreate8Fn>(reinterpret_cast<void*>(GetProcAddress(d3d8Module, "Direct3DCreate8")));
  if (!realDirect3DCreate8) return;
  AttachOne(&realDirect3DCreate8, &HookedDirect3DCreate8);
}

// Removes the stages in reverse; the commit runs even with nothing to detach.
void Detach() {
  DetourTransactionBegin();
  DetourUpdateThread(GetCurrentThread());
  DetachOne(&realPresent, &HookedPresent);
  DetachOne(&realCreateDevice, &HookedCreateDevice);
  DetachOne(&realDirect3DCreate8, &HookedDirect3DCreate8);
  DetourTransactionCommit();
  if (d3d8Module) {
    FreeLibrary(d3d8Module);
    d3d8Module = nullptr;
  }
}

}  // namespace

// Attach hooks Direct3DCreate8 (no Direct3D object is made here), detach
// removes what was placed; never refuses to load.
BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) Attach(module);
  if (reason == DLL_PROCESS_DETACH) Detach();
  return TRUE;
}
