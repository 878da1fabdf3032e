// Method-table slots of the DXGI interfaces the hook chain reads, counted
// from 0. dxgi_layout_check.cpp checks them against dxgi.h and dxgi1_2.h.
#pragma once

#include <cstddef>

constexpr size_t kFactoryCreateSwapChainSlot = 10;              // IDXGIFactory::CreateSwapChain
constexpr size_t kFactory2CreateSwapChainForHwndSlot = 15;      // IDXGIFactory2::CreateSwapChainForHwnd
constexpr size_t kFactory2CreateSwapChainForCoreWindowSlot = 16;  // IDXGIFactory2::CreateSwapChainForCoreWindow
constexpr size_t kFactory2CreateSwapChainForCompositionSlot = 24;  // IDXGIFactory2::CreateSwapChainForComposition
constexpr size_t kSwapChainPresentSlot = 8;                     // IDXGISwapChain::Present
constexpr size_t kSwapChain1Present1Slot = 22;                  // IDXGISwapChain1::Present1
