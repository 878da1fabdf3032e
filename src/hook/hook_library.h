// What every renderer's hook library shares: the one record in its own shared
// section, the per-frame step after a presented frame, and what each library
// gives the shared entry (library_entry.cpp).
#pragma once

#include <windows.h>

#include <cstddef>

#include "fallback_notes.h"
#include "pacing_state.h"
#include "present_windows.h"
#include "shared_section.h"

// The library's shared section (.MYSEC) and the record in it.
extern SharedSection sharedSection;
extern PacingState& pacingState;

// Before the game's frame is presented: the lines to draw into it (count 0
// when none is due; then no resource of the frame text may be touched).
inline CounterText TextForFrame() { return pacingState.TextForFrame(); }

// After the game's frame is presented to window (what presentWindows found):
// hotkeys, counter (on the window with GDI unless drawnInFrame says the
// frame carried it), then the pacing sleep. A window that gave no context
// is gone: whatever presents to it is looked up again on its next frame.
inline void PresentedFrame(HWND window, bool drawnInFrame = false) {
  if (pacingState.UpdateOverlay(window, drawnInFrame)) presentWindows.ForgetWindow(window);
  pacingState.PaceFrame();
  WriteFallbackFile(pacingState);
}

// The function behind a slot of a COM object's method table.
template <typename Fn>
Fn SlotFunction(void* object, size_t slot) {
  void* const* table = *static_cast<void* const* const*>(object);
  return reinterpret_cast<Fn>(table[slot]);
}

// Each hook library defines these two.
//
// At load, on the loading thread (thread notifications are off by then),
// after the entry opened the present-nesting guard: places the library's
// first hooks, through hook_registry.h.
void PlaceLoadHooks();

// A few of the API's exports, named so that the linker keeps the API's DLLs
// in the library's import table: the loader then has them loaded and
// initialised before the library's entry runs, and the entry's LoadLibraryW
// only counts a reference. The entry refers to the list, so a library
// without one does not link.
extern "C" const void* const pacemarkImports[];
