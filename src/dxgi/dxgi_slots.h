// Method-table slots of the DXGI interfaces the hook chain reads, counted
// from 0. dxgi_layout_check.cpp checks them against dxgi.h and dxgi1_2.h.
#pragma once

#include <cstddef>

namespace dxgi_slots {

constexpr size_t kFactoryCreateSwapChain = 10;                 // IDXGIFactory::CreateSwapChain
constexpr size_t kFactory2CreateSwapChainForHwnd = 15;         // IDXGIFactory2::CreateSwapChainForHwnd
constexpr size_t kFactory2CreateSwapChainForCoreWindow = 16;   // IDXGIFactory2::CreateSwapChainForCoreWindow
constexpr size_t kFactory2CreateSwapChainForComposition = 24;  // IDXGIFactory2::CreateSwapChainForComposition
constexpr size_t kSwapChainPresent = 8;                        // IDXGISwapChain::Present
constexpr size_t kSwapChain1Present1 = 22;                     // IDXGISwapChain1::Present1

}  // namespace dxgi_slots
