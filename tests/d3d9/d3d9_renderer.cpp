// Direct3D 9's row of the renderer tables (tests/common/d3d_renderer.h).
#include <d3d9.h>

#include "d3d9_slots.h"
#include "d3d_row.h"

namespace {

struct D3D9 {
  using Object = IDirect3D9;
  using Device = IDirect3DDevice9;
  // The display's format (D3DFMT_UNKNOWN), presents without waiting for the vertical blank.
  static bool Complete(IDirect3D9*, D3DPRESENT_PARAMETERS* parameters) {
    parameters->BackBufferFormat = D3DFMT_UNKNOWN;
    parameters->PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
    return true;
  }
};

}  // namespace

const D3DRenderer kD3D9Renderer = D3DRow<D3D9>::Make("D3D9", "Pacemark_D3D9.dll", L"d3d9.dll", "Direct3DCreate9",
                                                     d3d9_slots::kCreateDevice, d3d9_slots::kPresent);
