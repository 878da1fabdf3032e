// What the frame text tests do as a Direct3D 8 or 9 game, without the API's
// header: each API's test folder defines its row beside its D3DRenderer.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "d3d_renderer.h"

struct D3DFrameGame {
  const D3DRenderer* renderer;
  // A windowed device on window whose back buffer keeps its pixels through
  // Present (a copy swap) and can be locked; null when it cannot be made.
  void* (*createDevice)(void* object, HWND window);
  // The game's frame: the back buffer cleared to colour (0xRRGGBB).
  void (*clear)(void* device, uint32_t colour);
  // The back buffer's pixels as 0xRRGGBB, row by row; false when unreadable.
  bool (*readBackBuffer)(void* device, std::vector<uint32_t>* pixels, int* width, int* height);
  // The game's own state, variant-th of a few distinctive sets: render,
  // stage and sampler states, two textures, the vertex format and stream,
  // viewport, scissor, a render target and depth-stencil of its own. Made
  // on device (null on failure), set, compared and freed.
  void* (*makeState)(void* device, int variant);
  void (*setState)(void* state);
  // What reads back differently from what setState set (and references the
  // device's getters leave behind), one line each; empty when all match.
  std::string (*compareState)(void* state);
  void (*freeState)(void* state);
  // Reset with the same windowed parameters as createDevice.
  HRESULT (*reset)(void* device, HWND window);
  // The frame shown through the device's implicit swap chain's own Present;
  // null where the API has no way to that chain (Direct3D 8).
  HRESULT (*presentChain)(void* device);
  // A frame shown through an additional swap chain of device on window, a
  // copy swap (flip: a flip swap, shown twice): its back buffer cleared to
  // colour, the chain presented, its back buffer read back into back.
  // targetsKept: the device's render target was its own back buffer again
  // after the present. Fails when any step does.
  HRESULT(*presentAdditional)
  (void* device, HWND window, bool flip, uint32_t colour, std::vector<uint32_t>* back, int* width, int* height,
   bool* targetsKept);
};

extern const D3DFrameGame kD3D9FrameGame;
extern const D3DFrameGame kD3D8FrameGame;

inline void PrintTo(const D3DFrameGame* game, std::ostream* out) { *out << game->renderer->name; }
