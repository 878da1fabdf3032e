// The C form of d3d9.h spells the method tables out as structs, so the slot
// numbers can be checked against the toolchain's own layout.
#define CINTERFACE
#include <d3d9.h>

#include <cstddef>

#include "d3d9_slots.h"

using namespace d3d9_slots;

static_assert(offsetof(IDirect3D9Vtbl, Release) == kRelease * sizeof(void*));
static_assert(offsetof(IDirect3D9Vtbl, CreateDevice) == kCreateDevice * sizeof(void*));
static_assert(offsetof(IDirect3DDevice9Vtbl, Release) == kRelease * sizeof(void*));
static_assert(offsetof(IDirect3DDevice9Vtbl, Reset) == kReset * sizeof(void*));
static_assert(offsetof(IDirect3DDevice9Vtbl, Present) == kPresent * sizeof(void*));
static_assert(offsetof(IDirect3DDevice9Vtbl, CreateAdditionalSwapChain) == kCreateAdditionalSwapChain * sizeof(void*));
static_assert(offsetof(IDirect3DSwapChain9Vtbl, Present) == kSwapChainPresent * sizeof(void*));
static_assert(offsetof(IDirect3D9ExVtbl, CreateDevice) == kCreateDevice * sizeof(void*));
static_assert(offsetof(IDirect3D9ExVtbl, CreateDeviceEx) == kCreateDeviceEx * sizeof(void*));
static_assert(offsetof(IDirect3DDevice9ExVtbl, Present) == kPresent * sizeof(void*));
static_assert(offsetof(IDirect3DDevice9ExVtbl, PresentEx) == kPresentEx * sizeof(void*));
