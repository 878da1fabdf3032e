// The counter's lines drawn into a Direct3D 8 device's back buffer before
// its present: the chain's FrameText for Direct3D 8.
#pragma once

#include <d3d8.h>

#include "d3d8_slots.h"
#include "d3d_frame_text.h"

using D3D8FrameText = D3DFrameText<IDirect3DDevice8, IDirect3DSurface8, d3d8_slots::kRelease, d3d8_slots::kReset>;
