// A d3d9.dll to put beside a game, as translation wrappers are: the game's
// Direct3D 9 objects are the system's, but every Present also presents
// through a layer of the wrapper's own, made at the first device (see
// wrapper_layer.h), as a wrapper that draws through another API does.
// PACEMARK_WRAPPER_REPORT names a file that gets "layer_presents=N" when the
// process ends.
#include <windows.h>
#include <d3d9.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "wrapper_layer.h"

namespace {

constexpr size_t kCreateDeviceSlot = 16;  // IDirect3D9::CreateDevice
constexpr size_t kPresentSlot = 17;       // IDirect3DDevice9::Present
constexpr size_t kObjectSlots = 17;       // IDirect3D9's methods
constexpr size_t kDeviceSlots = 119;      // IDirect3DDevice9's methods

using CreateFn = IDirect3D9*(WINAPI*)(UINT sdkVersion);
using CreateDeviceFn = HRESULT(WINAPI*)(IDirect3D9* self, UINT adapter, D3DDEVTYPE type, HWND focus, DWORD flags,
                                        D3DPRESENT_PARAMETERS* parameters, IDirect3DDevice9** device);
using PresentFn = HRESULT(WINAPI*)(IDirect3DDevice9* self, const RECT* source, const RECT* dest, HWND override,
                                   const RGNDATA* dirty);

// Copies of the system's tables with our entries in them: the objects stay
// the system's, only their table pointer is ours.
void* objectTable[kObjectSlots];
void* deviceTable[kDeviceSlots];
CreateDeviceFn realCreateDevice = nullptr;
PresentFn realPresent = nullptr;
LONG layerPresents = 0;

void** TableOf(void* object) { return *static_cast<void***>(object); }
void SetTable(void* object, void** table) { *static_cast<void***>(object) = table; }

HRESULT WINAPI WrapperPresent(IDirect3DDevice9* self, const RECT* source, const RECT* dest, HWND override,
                              const RGNDATA* dirty) {
  const HRESULT result = realPresent(self, source, dest, override, dirty);
  if (PresentLayer()) InterlockedIncrement(&layerPresents);
  return result;
}

HRESULT WINAPI WrapperCreateDevice(IDirect3D9* self, UINT adapter, D3DDEVTYPE type, HWND focus, DWORD flags,
                                   D3DPRESENT_PARAMETERS* parameters, IDirect3DDevice9** device) {
  const HRESULT result = realCreateDevice(self, adapter, type, focus, flags, parameters, device);
  if (FAILED(result) || !device || !*device) return result;
  if (!realPresent) {
    std::memcpy(deviceTable, TableOf(*device), sizeof deviceTable);
    realPresent = reinterpret_cast<PresentFn>(deviceTable[kPresentSlot]);
    deviceTable[kPresentSlot] = reinterpret_cast<void*>(&WrapperPresent);
    MakeLayer();
  }
  SetTable(*device, deviceTable);
  return result;
}

struct Report {
  ~Report() {
    const char* path = std::getenv("PACEMARK_WRAPPER_REPORT");
    if (!path) return;
    if (FILE* file = std::fopen(path, "w")) {
      std::fprintf(file, "layer_presents=%ld\n", layerPresents);
      std::fclose(file);
    }
  }
} report;

}  // namespace

extern "C" __declspec(dllexport) IDirect3D9* WINAPI Direct3DCreate9(UINT sdkVersion) {
  wchar_t path[MAX_PATH];
  const UINT length = GetSystemDirectoryW(path, MAX_PATH - 16);
  if (length == 0) return nullptr;
  wcscpy(path + length, L"\\d3d9.dll");
  const auto create =
      reinterpret_cast<CreateFn>(reinterpret_cast<void*>(GetProcAddress(LoadLibraryW(path), "Direct3DCreate9")));
  IDirect3D9* const object = create ? create(sdkVersion) : nullptr;
  if (!object) return nullptr;
  if (!realCreateDevice) {
    std::memcpy(objectTable, TableOf(object), sizeof objectTable);
    realCreateDevice = reinterpret_cast<CreateDeviceFn>(objectTable[kCreateDeviceSlot]);
    objectTable[kCreateDeviceSlot] = reinterpret_cast<void*>(&WrapperCreateDevice);
  }
  SetTable(object, objectTable);
  return object;
}
