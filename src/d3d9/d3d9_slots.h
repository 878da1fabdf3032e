// Method-table slots of the Direct3D 9 interfaces the hook chain reads,
// counted from 0. d3d9_layout_check.cpp checks them against d3d9.h.
#pragma once

#include <cstddef>

namespace d3d9_slots {

constexpr size_t kRelease = 2;                     // IUnknown::Release
constexpr size_t kCreateDevice = 16;               // IDirect3D9::CreateDevice
constexpr size_t kReset = 16;                      // IDirect3DDevice9::Reset
constexpr size_t kPresent = 17;                    // IDirect3DDevice9::Present
constexpr size_t kCreateAdditionalSwapChain = 13;  // IDirect3DDevice9::CreateAdditionalSwapChain
constexpr size_t kSwapChainPresent = 3;            // IDirect3DSwapChain9::Present
constexpr size_t kCreateDeviceEx = 20;             // IDirect3D9Ex::CreateDeviceEx
constexpr size_t kPresentEx = 121;                 // IDirect3DDevice9Ex::PresentEx

}  // namespace d3d9_slots
