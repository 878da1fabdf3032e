// The C form of the DXGI headers spells the method tables out as structs, so
// the slot numbers can be checked against the toolchain's own layout.
#define CINTERFACE
#include <dxgi1_2.h>

#include <cstddef>

#include "dxgi_slots.h"

using namespace dxgi_slots;

static_assert(offsetof(IDXGIFactoryVtbl, CreateSwapChain) == kFactoryCreateSwapChain * sizeof(void*));
static_assert(offsetof(IDXGIFactory2Vtbl, CreateSwapChain) == kFactoryCreateSwapChain * sizeof(void*));
static_assert(offsetof(IDXGIFactory2Vtbl, CreateSwapChainForHwnd) == kFactory2CreateSwapChainForHwnd * sizeof(void*));
static_assert(offsetof(IDXGIFactory2Vtbl, CreateSwapChainForCoreWindow) ==
              kFactory2CreateSwapChainForCoreWindow * sizeof(void*));
static_assert(offsetof(IDXGIFactory2Vtbl, CreateSwapChainForComposition) ==
              kFactory2CreateSwapChainForComposition * sizeof(void*));
static_assert(offsetof(IDXGISwapChainVtbl, Present) == kSwapChainPresent * sizeof(void*));
static_assert(offsetof(IDXGISwapChain1Vtbl, Present) == kSwapChainPresent * sizeof(void*));
static_assert(offsetof(IDXGISwapChain1Vtbl, Present1) == kSwapChain1Present1 * sizeof(void*));
