#include "present_layers.h"

#include <windows.h>

namespace {

// Per process, not shared.
volatile LONG looking = 0;

// The last modules asked about and what they were: a game presents from one
// or two places, so the first look per module is the only one that asks the
// loader.
constexpr int kCached = 8;
struct Verdict {
  HMODULE module;
  bool layer;
};
Verdict cache[kCached];
int cachedCount = 0;
int nextSlot = 0;
SRWLOCK cacheLock = SRWLOCK_INIT;

constexpr const char* kRuntimeExports[] = {"Direct3DCreate8",          "Direct3DCreate9",   "D3D10CreateDevice",
                                           "D3D11CreateDevice",        "D3D12CreateDevice", "CreateDXGIFactory",
                                           "wined3d_swapchain_present"};

bool IsRuntime(HMODULE module) {
  for (const char* name : kRuntimeExports) {
    if (GetProcAddress(module, name)) return true;
  }
  return false;
}

}  // namespace

void SkipPresentsFromGraphicsLayers() { InterlockedExchange(&looking, 1); }

bool PresentFromGraphicsLayer(const void* caller) {
  if (!looking || !caller) return false;
  HMODULE module = nullptr;
  // No reference taken: the module is running the caller's code.
  if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                          static_cast<LPCWSTR>(caller), &module)) {
    return false;  // code outside any module: a game's own generated code
  }
  AcquireSRWLockShared(&cacheLock);
  for (int i = 0; i < cachedCount; ++i) {
    if (cache[i].module == module) {
      const bool layer = cache[i].layer;
      ReleaseSRWLockShared(&cacheLock);
      return layer;
    }
  }
  ReleaseSRWLockShared(&cacheLock);
  // GetProcAddress may take the loader's lock: never under ours.
  const bool layer = IsRuntime(module);
  AcquireSRWLockExclusive(&cacheLock);
  cache[nextSlot] = {module, layer};
  nextSlot = (nextSlot + 1) % kCached;
  if (cachedCount < kCached) ++cachedCount;
  ReleaseSRWLockExclusive(&cacheLock);
  return layer;
}
