// Direct3D 8's row of the renderer tables (tests/common/d3d_renderer.h).
#include <d3d8.h>

#include "d3d8_slots.h"
#include "d3d_row.h"

namespace {

struct D3D8 {
  using Object = IDirect3D8;
  using Device = IDirect3DDevice8;
  // Direct3D 8 takes no unknown back-buffer format: the display's.
  static bool Complete(IDirect3D8* d3d, D3DPRESENT_PARAMETERS* parameters) {
    D3DDISPLAYMODE mode{};
    if (FAILED(d3d->GetAdapterDisplayMode(D3DADAPTER_DEFAULT, &mode))) return false;
    parameters->BackBufferFormat = mode.Format;
    return true;
  }
};

}  // namespace

const D3DRenderer kD3D8Renderer = D3DRow<D3D8>::Make("D3D8", "Pacemark_D3D8.dll", L"d3d8.dll", "Direct3DCreate8",
                                                     d3d8_slots::kCreateDevice, d3d8_slots::kPresent);
