// The counter's lines drawn into a Direct3D 9 device's back buffer before
// its present: the chain's FrameText for Direct3D 9.
#pragma once

#include <d3d9.h>

#include "d3d9_slots.h"
#include "overlay_api.h"

struct D3D9FrameText {
  static constexpr size_t kReleaseSlot = d3d9_slots::kRelease;
  static constexpr size_t kResetSlot = d3d9_slots::kReset;
  // Whether the device's Release and Reset are hooked: without them nothing is made.
  static void Allow(bool allowed);
  // Draws text into device's back buffer for a present of sourceRect onto
  // destRect of window (nulls: the whole of each); the game's state is as it
  // was afterwards. False when nothing was drawn (a lost device, no atlas, a
  // call that failed): GDI draws the text then.
  static bool Draw(IDirect3DDevice9* device, const OverlayText& text, HWND window, const RECT* sourceRect,
                   const RECT* destRect);
  static void BeforeReset(IDirect3DDevice9* device);
  static bool Released(IDirect3DDevice9* device, ULONG count);
};
