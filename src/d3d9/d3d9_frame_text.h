// The counter's lines drawn into a Direct3D 9 device's back buffer before
// its present: the chain's FrameText for Direct3D 9.
#pragma once

#include <d3d9.h>

#include "d3d9_slots.h"
#include "d3d_frame_text.h"

using D3D9FrameText = D3DFrameText<IDirect3DDevice9, IDirect3DSurface9, d3d9_slots::kRelease, d3d9_slots::kReset>;
