// The C form of d3d8.h spells the method tables out as structs, so the slot
// numbers can be checked against the toolchain's own layout.
#define CINTERFACE
#include <d3d8.h>

#include <cstddef>

#include "d3d8_slots.h"

using namespace d3d8_slots;

static_assert(offsetof(IDirect3D8Vtbl, Release) == kRelease * sizeof(void*));
static_assert(offsetof(IDirect3D8Vtbl, CreateDevice) == kCreateDevice * sizeof(void*));
static_assert(offsetof(IDirect3DDevice8Vtbl, Release) == kRelease * sizeof(void*));
static_assert(offsetof(IDirect3DDevice8Vtbl, Reset) == kReset * sizeof(void*));
static_assert(offsetof(IDirect3DDevice8Vtbl, Present) == kPresent * sizeof(void*));
static_assert(offsetof(IDirect3DDevice8Vtbl, CreateAdditionalSwapChain) == kCreateAdditionalSwapChain * sizeof(void*));
static_assert(offsetof(IDirect3DSwapChain8Vtbl, Present) == kSwapChainPresent * sizeof(void*));
