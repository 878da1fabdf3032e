// The C form of d3d9.h spells the method tables out as structs, so the slot
// numbers can be checked against the toolchain's own layout.
#define CINTERFACE
#include <d3d9.h>

#include <cstddef>

#include "d3d9_slots.h"

static_assert(offsetof(IDirect3D9Vtbl, Release) == kReleaseSlot * sizeof(void*));
static_assert(offsetof(IDirect3D9Vtbl, CreateDevice) == kCreateDeviceSlot * sizeof(void*));
static_assert(offsetof(IDirect3DDevice9Vtbl, Release) == kReleaseSlot * sizeof(void*));
static_assert(offsetof(IDirect3DDevice9Vtbl, Present) == kPresentSlot * sizeof(void*));
