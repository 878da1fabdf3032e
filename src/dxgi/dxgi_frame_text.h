// The counter drawn into a DXGI swap chain's back buffer before its present,
// with Direct3D 11 or Direct3D 10, whichever device the chain presents for.
#pragma once

#include <windows.h>
#include <dxgi.h>

#include "overlay_api.h"

// Draws text into chain's current back buffer, scaled from window's client
// area to the buffer, and leaves the device's pipeline exactly as the game
// set it. False on any failure (a Direct3D 12 chain, a format we cannot
// draw to, a device that refuses our objects): then the game's pipeline is
// untouched and the caller falls back to the GDI text.
//
// Our objects live in the chain's private data, so they go with the chain;
// between frames nothing of ours refers to its buffers (ResizeBuffers needs
// every reference gone).
bool DrawDxgiFrameText(IDXGISwapChain* chain, HWND window, const OverlayText& text);

// Called on a device that the game made through Direct3D 10: a system whose
// devices answer both APIs (wine's) is drawn to through the one the game uses.
void MarkD3D10Device(IUnknown* device);
