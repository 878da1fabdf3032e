// Direct3D 8: the chain of d3d_chain.h over d3d8.h's types, with the
// Present of swap chains from CreateAdditionalSwapChain (Direct3D 8 gives
// no way to its implicit one). No Direct3D object is made at load.
#include <windows.h>
#include <d3d8.h>

#include <type_traits>

#include "api_hooks.h"
#include "com_ref.h"
#include "d3d8_frame_text.h"
#include "d3d8_slots.h"
#include "d3d_chain.h"
#include "hook_library.h"
#include "hook_registry.h"

namespace {

// A device's focus window. Direct3D 8 has no device window to ask for: the
// creation hook remembers it, and this serves a device it has not seen.
HWND FocusWindow(void* target) {
  D3DDEVICE_CREATION_PARAMETERS creation{};
  return SUCCEEDED(static_cast<IDirect3DDevice8*>(target)->GetCreationParameters(&creation)) ? creation.hFocusWindow
                                                                                             : nullptr;
}

// Classes of one interface that the runtime may implement apart (each its
// own function behind a slot); wine has one.
constexpr size_t kClasses = 2;

using ChainPresentFn = HRESULT(WINAPI*)(IDirect3DSwapChain8* self, const RECT* sourceRect, const RECT* destRect,
                                        HWND destWindowOverride, const RGNDATA* dirtyRegion);
using CreateChainFn = HRESULT(WINAPI*)(IDirect3DDevice8* self, D3DPRESENT_PARAMETERS* presentationParameters,
                                       IDirect3DSwapChain8** swapChain);

// The swap effect each chain was made with, for the frame text's copy
// swap; a chain pushed out of the table (or never seen) gives 0, and
// nothing is kept under its text.
class SwapEffects {
 public:
  // A new chain may sit where a released one was.
  void Remember(void* chain, DWORD swapEffect) {
    AcquireSRWLockExclusive(&lock_);
    Entry* slot = &entries_[next_];
    for (Entry& entry : entries_) {
      if (entry.chain == chain) slot = &entry;
    }
    if (slot == &entries_[next_]) next_ = (next_ + 1) % kEntries;
    *slot = Entry{chain, swapEffect};
    ReleaseSRWLockExclusive(&lock_);
  }
  DWORD Find(void* chain) {
    DWORD swapEffect = 0;
    AcquireSRWLockShared(&lock_);
    for (const Entry& entry : entries_) {
      if (entry.chain == chain) swapEffect = entry.swapEffect;
    }
    ReleaseSRWLockShared(&lock_);
    return swapEffect;
  }

 private:
  static constexpr size_t kEntries = 16;
  struct Entry {
    void* chain;
    DWORD swapEffect;
  };
  SRWLOCK lock_ = SRWLOCK_INIT;
  Entry entries_[kEntries] = {};
  size_t next_ = 0;
};

// Per process, not shared; placed from the first device that offers them.
struct Others {
  // A chain's window and swap effect are what its creation was told
  // (Direct3D 8 cannot be asked). Its counter goes into its own back
  // buffer, whose surface gives the device (the chain cannot).
  template <size_t I>
  static HRESULT WINAPI HookedChainPresent(IDirect3DSwapChain8* self, const RECT* sourceRect, const RECT* destRect,
                                           HWND destWindowOverride, const RGNDATA* dirtyRegion) {
    ComRef<IDirect3DDevice8> owner;
    ComRef<IDirect3DSurface8> target;
    return PresentFrame(
        self, destWindowOverride, nullptr,
        [&](const CounterText& text, HWND window) {
          if (FAILED(self->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, target.out())) || !target ||
              FAILED(target->GetDevice(owner.out())) || !owner) {
            return false;
          }
          return D3D8FrameText::DrawInto(owner.get(), target.get(), swapEffects.Find(self), text, window, sourceRect,
                                         destRect);
        },
        [&] { return chainPresent.stages[I].Real()(self, sourceRect, destRect, destWindowOverride, dirtyRegion); },
        [&] { D3D8FrameText::Presented(owner.get(), target.get()); });
  }

  template <size_t I>
  static HRESULT WINAPI HookedCreateChain(IDirect3DDevice8* self, D3DPRESENT_PARAMETERS* presentationParameters,
                                          IDirect3DSwapChain8** swapChain) {
    const HRESULT result = createChain.stages[I].Real()(self, presentationParameters, swapChain);
    if (result == D3D_OK && swapChain && *swapChain && presentationParameters) {
      // A new chain may sit where a released one, presenting elsewhere, was.
      const HWND window = presentationParameters->hDeviceWindow;
      presentWindows.Remember(*swapChain, window ? window : FocusWindow(self));
      swapEffects.Remember(*swapChain, presentationParameters->SwapEffect);
      PlaceInTable(chainPresent, SlotFunction<void*>(*swapChain, d3d8_slots::kSwapChainPresent));
    }
    return result;
  }

  static void DeviceMade(IDirect3DDevice8* device) {
    PlaceInTable(createChain, SlotFunction<void*>(device, d3d8_slots::kCreateAdditionalSwapChain));
  }

  static inline StageTable<ChainPresentFn, kClasses> chainPresent = {{},
                                                                     {&HookedChainPresent<0>, &HookedChainPresent<1>}};
  static inline StageTable<CreateChainFn, kClasses> createChain = {{}, {&HookedCreateChain<0>, &HookedCreateChain<1>}};
  static inline SwapEffects swapEffects;
};

using Chain = D3DChain<IDirect3D8, IDirect3DDevice8, D3DDEVTYPE, D3DPRESENT_PARAMETERS, d3d8_slots::kCreateDevice,
                       d3d8_slots::kPresent, FocusWindow, D3D8FrameText, Others>;
static_assert(std::is_same_v<decltype(&Direct3DCreate8), Chain::CreateFn>);

}  // namespace

void PlaceD3D8Hooks() { Chain::PlaceCreation(L"d3d8.dll", "Direct3DCreate8"); }
