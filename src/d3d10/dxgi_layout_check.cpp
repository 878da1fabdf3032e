// The C form of the DXGI headers spells the method tables out as structs, so
// the slot numbers can be checked against the toolchain's own layout.
#define CINTERFACE
#include <dxgi1_2.h>

#include <cstddef>

#include "dxgi_slots.h"

static_assert(offsetof(IDXGIFactoryVtbl, CreateSwapChain) == kFactoryCreateSwapChainSlot * sizeof(void*));
static_assert(offsetof(IDXGIFactory2Vtbl, CreateSwapChain) == kFactoryCreateSwapChainSlot * sizeof(void*));
static_assert(offsetof(IDXGIFactory2Vtbl, CreateSwapChainForHwnd) ==
              kFactory2CreateSwapChainForHwndSlot * sizeof(void*));
static_assert(offsetof(IDXGIFactory2Vtbl, CreateSwapChainForCoreWindow) ==
              kFactory2CreateSwapChainForCoreWindowSlot * sizeof(void*));
static_assert(offsetof(IDXGIFactory2Vtbl, CreateSwapChainForComposition) ==
              kFactory2CreateSwapChainForCompositionSlot * sizeof(void*));
static_assert(offsetof(IDXGISwapChainVtbl, Present) == kSwapChainPresentSlot * sizeof(void*));
static_assert(offsetof(IDXGISwapChain1Vtbl, Present) == kSwapChainPresentSlot * sizeof(void*));
static_assert(offsetof(IDXGISwapChain1Vtbl, Present1) == kSwapChain1Present1Slot * sizeof(void*));
