// Direct3D 9: the chain of d3d_chain.h over d3d9.h's types, with the other
// ways a Direct3D 9 frame is shown: the Present of a swap chain (the
// implicit one from GetSwapChain, or one from CreateAdditionalSwapChain)
// and, for Direct3D 9Ex devices (reached through Direct3DCreate9Ex and
// CreateDeviceEx too), PresentEx.
#include <windows.h>
#include <d3d9.h>

#include <type_traits>

#include "api_hooks.h"
#include "com_ref.h"
#include "d3d9_device_window.h"
#include "d3d9_frame_text.h"
#include "d3d9_slots.h"
#include "d3d_chain.h"
#include "hook_library.h"
#include "hook_registry.h"

namespace {

// A swap chain's window: its device window, else its device's focus window.
HWND ChainWindow(void* target) {
  auto* chain = static_cast<IDirect3DSwapChain9*>(target);
  D3DPRESENT_PARAMETERS parameters{};
  if (SUCCEEDED(chain->GetPresentParameters(&parameters)) && parameters.hDeviceWindow) return parameters.hDeviceWindow;
  ComRef<IDirect3DDevice9> device;
  D3DDEVICE_CREATION_PARAMETERS creation{};
  if (SUCCEEDED(chain->GetDevice(device.out())) && device && SUCCEEDED(device->GetCreationParameters(&creation))) {
    return creation.hFocusWindow;
  }
  return nullptr;
}

// Classes of one interface that the runtime may implement apart (each its
// own function behind a slot); wine has one.
constexpr size_t kClasses = 2;

using ChainPresentFn = HRESULT(WINAPI*)(IDirect3DSwapChain9* self, const RECT* sourceRect, const RECT* destRect,
                                        HWND destWindowOverride, const RGNDATA* dirtyRegion, DWORD flags);
using PresentExFn = HRESULT(WINAPI*)(IDirect3DDevice9Ex* self, const RECT* sourceRect, const RECT* destRect,
                                     HWND destWindowOverride, const RGNDATA* dirtyRegion, DWORD flags);
using CreateChainFn = HRESULT(WINAPI*)(IDirect3DDevice9* self, D3DPRESENT_PARAMETERS* presentationParameters,
                                       IDirect3DSwapChain9** swapChain);
using CreateEx9Fn = HRESULT(WINAPI*)(UINT sdkVersion, IDirect3D9Ex** object);
using CreateDeviceExFn = HRESULT(WINAPI*)(IDirect3D9Ex* self, UINT adapter, D3DDEVTYPE deviceType, HWND focusWindow,
                                          DWORD behaviorFlags, D3DPRESENT_PARAMETERS* presentationParameters,
                                          D3DDISPLAYMODEEX* fullscreenMode, IDirect3DDevice9Ex** returnedDevice);

struct Others;

using Chain = D3DChain<IDirect3D9, IDirect3DDevice9, D3DDEVTYPE, D3DPRESENT_PARAMETERS, d3d9_slots::kCreateDevice,
                       d3d9_slots::kPresent, D3D9DeviceWindow, D3D9FrameText, Others>;
static_assert(std::is_same_v<decltype(&Direct3DCreate9), Chain::CreateFn>);
static_assert(std::is_same_v<decltype(&Direct3DCreate9Ex), CreateEx9Fn>);

// The device whose implicit swap chain chain is (its back buffer is the one
// the device's frame text draws into), or none.
ComRef<IDirect3DDevice9> ImplicitOwner(IDirect3DSwapChain9* chain) {
  ComRef<IDirect3DDevice9> device;
  ComRef<IDirect3DSwapChain9> implicit;
  if (FAILED(chain->GetDevice(device.out())) || !device) return {};
  if (FAILED(device->GetSwapChain(0, implicit.out())) || implicit.get() != chain) return {};
  return device;
}

// Per process, not shared; placed from the first device that offers them.
struct Others {
  template <size_t I>
  static HRESULT WINAPI HookedChainPresent(IDirect3DSwapChain9* self, const RECT* sourceRect, const RECT* destRect,
                                           HWND destWindowOverride, const RGNDATA* dirtyRegion, DWORD flags) {
    ComRef<IDirect3DDevice9> owner;
    ComRef<IDirect3DSurface9> target;  // an additional chain's back buffer; none for the implicit chain
    return PresentFrame(
        self, destWindowOverride, ChainWindow,
        [&](const CounterText& text, HWND window) {
          owner = ImplicitOwner(self);
          if (owner) return D3D9FrameText::Draw(owner.get(), text, window, sourceRect, destRect);
          D3DPRESENT_PARAMETERS parameters{};
          if (FAILED(self->GetDevice(owner.out())) || !owner ||
              FAILED(self->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, target.out())) || !target) {
            return false;
          }
          const DWORD swapEffect =
              SUCCEEDED(self->GetPresentParameters(&parameters)) ? DWORD{parameters.SwapEffect} : 0;
          return D3D9FrameText::DrawInto(owner.get(), target.get(), swapEffect, text, window, sourceRect, destRect);
        },
        [&] {
          return chainPresent.stages[I].Real()(self, sourceRect, destRect, destWindowOverride, dirtyRegion, flags);
        },
        [&] { D3D9FrameText::Presented(owner.get(), target.get()); });
  }

  template <size_t I>
  static HRESULT WINAPI HookedPresentEx(IDirect3DDevice9Ex* self, const RECT* sourceRect, const RECT* destRect,
                                        HWND destWindowOverride, const RGNDATA* dirtyRegion, DWORD flags) {
    return PresentFrame(
        self, destWindowOverride, D3D9DeviceWindow,
        [&](const CounterText& text, HWND window) {
          return D3D9FrameText::Draw(self, text, window, sourceRect, destRect);
        },
        [&] { return presentEx.stages[I].Real()(self, sourceRect, destRect, destWindowOverride, dirtyRegion, flags); },
        [&] { D3D9FrameText::Presented(self); });
  }

  template <size_t I>
  static HRESULT WINAPI HookedCreateChain(IDirect3DDevice9* self, D3DPRESENT_PARAMETERS* presentationParameters,
                                          IDirect3DSwapChain9** swapChain) {
    const HRESULT result = createChain.stages[I].Real()(self, presentationParameters, swapChain);
    if (result == D3D_OK && swapChain && *swapChain) ReachChain(*swapChain);
    return result;
  }

  // A swap chain came back: hook the function behind its Present.
  static void ReachChain(IDirect3DSwapChain9* chain) {
    // A new chain may sit where a released one, presenting elsewhere, was.
    presentWindows.Remember(chain, ChainWindow(chain));
    PlaceInTable(chainPresent, SlotFunction<void*>(chain, d3d9_slots::kSwapChainPresent));
  }

  static void DeviceMade(IDirect3DDevice9* device) {
    PlaceInTable(createChain, SlotFunction<void*>(device, d3d9_slots::kCreateAdditionalSwapChain));
    ComRef<IDirect3DSwapChain9> implicit;
    if (SUCCEEDED(device->GetSwapChain(0, implicit.out())) && implicit) {
      PlaceInTable(chainPresent, SlotFunction<void*>(implicit.get(), d3d9_slots::kSwapChainPresent));
    }
    ComRef<IDirect3DDevice9Ex> extended;
    if (SUCCEEDED(device->QueryInterface(__uuidof(IDirect3DDevice9Ex), extended.outVoid())) && extended) {
      PlaceInTable(presentEx, SlotFunction<void*>(extended.get(), d3d9_slots::kPresentEx));
    }
  }

  static HRESULT WINAPI HookedCreateEx(UINT sdkVersion, IDirect3D9Ex** object) {
    const HRESULT result = createEx.Real()(sdkVersion, object);
    if (SUCCEEDED(result) && object && *object) {
      Chain::ReachObject(*object);
      Place(createDeviceEx, SlotFunction<void*>(*object, d3d9_slots::kCreateDeviceEx), &HookedCreateDeviceEx,
            "CreateDeviceEx");
    }
    return result;
  }

  static HRESULT WINAPI HookedCreateDeviceEx(IDirect3D9Ex* self, UINT adapter, D3DDEVTYPE deviceType, HWND focusWindow,
                                             DWORD behaviorFlags, D3DPRESENT_PARAMETERS* presentationParameters,
                                             D3DDISPLAYMODEEX* fullscreenMode, IDirect3DDevice9Ex** returnedDevice) {
    const HRESULT result = createDeviceEx.Real()(self, adapter, deviceType, focusWindow, behaviorFlags,
                                                 presentationParameters, fullscreenMode, returnedDevice);
    if (result == D3D_OK && returnedDevice && presentationParameters) {
      Chain::ReachDevice(*returnedDevice, *presentationParameters, focusWindow);
    }
    return result;
  }

  static inline StageTable<ChainPresentFn, kClasses> chainPresent = {{},
                                                                     {&HookedChainPresent<0>, &HookedChainPresent<1>}};
  static inline StageTable<PresentExFn, kClasses> presentEx = {{}, {&HookedPresentEx<0>, &HookedPresentEx<1>}};
  static inline StageTable<CreateChainFn, kClasses> createChain = {{}, {&HookedCreateChain<0>, &HookedCreateChain<1>}};
  static inline Stage<CreateEx9Fn> createEx;
  static inline Stage<CreateDeviceExFn> createDeviceEx;
};

using ReleaseFn = ULONG(WINAPI*)(IUnknown* self);

constexpr UINT kSdkVersion = 32;
static_assert(kSdkVersion == D3D_SDK_VERSION);

}  // namespace

void PlaceD3D9Hooks() {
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
  // Direct3D 9Ex games make their object here instead; a runtime without it
  // (before Vista) leaves the row out.
  const ExportHook rows[] = {HookExport(L"d3d9.dll", "Direct3DCreate9Ex", Others::createEx, &Others::HookedCreateEx)};
  PlaceExports(rows);
}
