// Method-table slots of the Direct3D 8 interfaces the hook chain reads,
// counted from 0. d3d8_layout_check.cpp checks them against d3d8.h.
#pragma once

#include <cstddef>

namespace d3d8_slots {

constexpr size_t kRelease = 2;                     // IUnknown::Release
constexpr size_t kCreateDevice = 15;               // IDirect3D8::CreateDevice
constexpr size_t kReset = 14;                      // IDirect3DDevice8::Reset
constexpr size_t kPresent = 15;                    // IDirect3DDevice8::Present
constexpr size_t kCreateAdditionalSwapChain = 13;  // IDirect3DDevice8::CreateAdditionalSwapChain
constexpr size_t kSwapChainPresent = 3;            // IDirect3DSwapChain8::Present

}  // namespace d3d8_slots
