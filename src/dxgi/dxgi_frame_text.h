// The counter drawn into a DXGI swap chain's back buffer before its present,
// with Direct3D 11 or Direct3D 10, whichever device the chain presents for.
#pragma once

#include <windows.h>
#include <dxgi.h>

#include "counter_api.h"

// Draws text into chain's current back buffer, scaled from window's client
// area to the buffer, and leaves the device's pipeline exactly as the game
// set it. False on any failure (a Direct3D 12 chain, a format we cannot
// draw to, a device that refuses our objects): then the game's pipeline is
// untouched and the caller falls back to the GDI text.
//
// Our objects live in the chain's private data, so they go with the chain;
// between frames nothing of ours refers to its buffers (ResizeBuffers needs
// every reference gone).
bool DrawDxgiFrameText(IDXGISwapChain* chain, HWND window, const CounterText& text);

// Right after the real present of every frame (drawn: DrawDxgiFrameText drew
// into it; result: the present's): where the swap effect keeps the buffers,
// the back buffer that comes back gets the game's pixels under our text
// again, so that a game reading it back finds its own image.
void DxgiFramePresented(IDXGISwapChain* chain, bool drawn, HRESULT result);

// Called on a device that the game made through Direct3D 10: a system whose
// devices answer both APIs (wine's) is drawn to through the one the game uses.
void MarkD3D10Device(IUnknown* device);

// Direct3D 12 (dxgi_frame_text12.cpp). Before a chain is made on device:
// when device is a command queue, what the chain's frames will be drawn
// with (null otherwise): made on the thread that makes the chain, so that
// the first presents do not pay for it.
IUnknown* PrepareDxgiFrameText12(IUnknown* device);
// The chain made after PrepareDxgiFrameText12 keeps prepared (taking the
// reference); null prepared does nothing.
void AttachDxgiFrameText12(IDXGISwapChain* chain, IUnknown* prepared);

enum class FrameText12 { kNotD3D12, kDrawn, kNotDrawn };
// Draws text into a Direct3D 12 chain's current back buffer on its queue,
// ahead of the present. kNotDrawn (GDI then) when the GPU still has every
// frame slot of ours, the format is none we draw to, or anything fails.
// Nothing of ours refers to a back buffer between presents, so the game's
// ResizeBuffers and ResizeBuffers1 find none of our references.
FrameText12 DrawDxgiFrameText12(IDXGISwapChain* chain, HWND window, const CounterText& text);
