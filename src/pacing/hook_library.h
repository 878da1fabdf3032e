// What every renderer's hook library shares: the one record in its own shared
// section, the per-frame step after a presented frame, and placing hooks.
#pragma once

#include <windows.h>

#include <cstddef>

#include "latchkit.h"
#include "overlay_window.h"
#include "pacing_state.h"

// The library's shared record (in its .MYSEC section).
extern PacingState pacingState;

// After the game's frame is presented to window (what presentWindows found):
// hotkeys, counter, then the pacing sleep.
inline void PresentedFrame(HWND window) {
  pacingState.UpdateOverlay(window);
  pacingState.PaceFrame();
}

// The function behind a slot of a COM object's method table.
template <typename Fn>
Fn SlotFunction(void* object, size_t slot) {
  void* const* table = *static_cast<void* const* const*>(object);
  return reinterpret_cast<Fn>(table[slot]);
}

template <typename Fn>
PVOID* PointerSlot(Fn* pointer) {
  return reinterpret_cast<PVOID*>(pointer);
}

// One transaction naming only the calling thread. A refused hook leaves the
// pointer null, so that its stage counts as not reached: a later call may
// try again, and the unload never asks to remove a hook that is not there
// (which would fail the whole removal and leave every other hook in place).
template <typename Fn>
bool AttachOne(Fn* pointer, Fn hook) {
  DetourTransactionBegin();
  DetourUpdateThread(GetCurrentThread());
  if (DetourAttach(PointerSlot(pointer), reinterpret_cast<PVOID>(hook)) != NO_ERROR) {
    DetourTransactionAbort();
    *pointer = nullptr;
    return false;
  }
  if (DetourTransactionCommit() != NO_ERROR) {
    *pointer = nullptr;
    return false;
  }
  return true;
}

// Queues the removal of one placed hook in the open transaction and clears
// the pointer; nothing when the stage was never reached.
template <typename Fn>
void DetachOne(Fn* pointer, Fn hook) {
  if (!*pointer) return;
  DetourDetach(PointerSlot(pointer), reinterpret_cast<PVOID>(hook));
  *pointer = nullptr;
}
