// Direct3D 8: the chain of d3d_chain.h over d3d8.h's types. No Direct3D
// object is made at load.
#include <windows.h>
#include <d3d8.h>

#include <type_traits>

#include "api_hooks.h"
#include "d3d8_frame_text.h"
#include "d3d8_slots.h"
#include "d3d_chain.h"
#include "hook_library.h"

namespace {

// A device's focus window. Direct3D 8 has no device window to ask for: the
// creation hook remembers it, and this serves a device it has not seen.
HWND FocusWindow(void* target) {
  D3DDEVICE_CREATION_PARAMETERS creation{};
  return SUCCEEDED(static_cast<IDirect3DDevice8*>(target)->GetCreationParameters(&creation)) ? creation.hFocusWindow
                                                                                             : nullptr;
}

using Chain = D3DChain<IDirect3D8, IDirect3DDevice8, D3DDEVTYPE, D3DPRESENT_PARAMETERS, d3d8_slots::kCreateDevice,
                       d3d8_slots::kPresent, FocusWindow, D3D8FrameText>;
static_assert(std::is_same_v<decltype(&Direct3DCreate8), Chain::CreateFn>);

}  // namespace

void PlaceD3D8Hooks() { Chain::PlaceCreation(L"d3d8.dll", "Direct3DCreate8"); }
