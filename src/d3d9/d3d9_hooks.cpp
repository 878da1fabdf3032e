// Direct3D 9: the chain of d3d_chain.h over d3d9.h's types.
#include <windows.h>
#include <d3d9.h>

#include <type_traits>

#include "com_ref.h"
#include "d3d9_frame_text.h"
#include "d3d9_slots.h"
#include "d3d_chain.h"
#include "hook_library.h"

namespace {

// The window a device presents to without an override: its swap chain's
// device window, else its focus window.
HWND DeviceWindow(void* target) {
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

using Chain = D3DChain<IDirect3D9, IDirect3DDevice9, D3DDEVTYPE, D3DPRESENT_PARAMETERS, d3d9_slots::kCreateDevice,
                       d3d9_slots::kPresent, DeviceWindow, D3D9FrameText>;
static_assert(std::is_same_v<decltype(&Direct3DCreate9), Chain::CreateFn>);

using ReleaseFn = ULONG(WINAPI*)(IUnknown* self);

constexpr UINT kSdkVersion = 32;
static_assert(kSdkVersion == D3D_SDK_VERSION);

}  // namespace

extern "C" const void* const pacemarkImports[] = {reinterpret_cast<const void*>(&Direct3DCreate9)};

void PlaceLoadHooks() {
  // One Direct3D object made and released through the static link before any
  // hook exists, as the library always has. Safe under the loader lock the
  // entry runs in: d3d9.dll is a static import, so its own entry has run
  // before this one; making the object builds the runtime's adapter list on
  // this thread, and what it loads for that (wined3d and OpenGL under wine)
  // is loaded by this thread, which holds the lock already. It could only
  // deadlock by waiting for another thread that needs the lock, and it waits
  // for none.
  if (IDirect3D9* probe = Direct3DCreate9(kSdkVersion)) SlotFunction<ReleaseFn>(probe, d3d9_slots::kRelease)(probe);
  Chain::PlaceCreation(L"d3d9.dll", "Direct3DCreate9");
}
