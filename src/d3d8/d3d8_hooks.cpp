// Direct3D 8: the chain of d3d_chain.h over d3d8.h's types. No Direct3D
// object is made at load.
#include <d3d8.h>
#include <windows.h>

#include <type_traits>

#include "d3d8_slots.h"
#include "d3d_chain.h"
#include "hook_library.h"

namespace {

struct D3D8 {
  using Object = IDirect3D8;
  using Device = IDirect3DDevice8;
  using DeviceType = D3DDEVTYPE;
  using PresentParameters = D3DPRESENT_PARAMETERS;
  static constexpr wchar_t kModule[] = L"d3d8.dll";
  static constexpr char kCreateExport[] = "Direct3DCreate8";
  static constexpr size_t kCreateDeviceSlot = d3d8_slots::kCreateDevice;
  static constexpr size_t kPresentSlot = d3d8_slots::kPresent;
};
using Chain = D3DChain<D3D8>;
static_assert(std::is_same_v<decltype(&Direct3DCreate8), Chain::CreateFn>);

}  // namespace

extern "C" const void* const pacemarkImports[] = {reinterpret_cast<const void*>(&Direct3DCreate8)};

void PlaceLoadHooks() { Chain::PlaceCreation(); }
