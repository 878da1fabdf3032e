// The window each frame is presented to, as the present hooks find it: kept
// per process (never taken from the shared record, which any process may
// write), looked up only when the presenting target changes, and forgotten
// when the display step finds it gone (PresentedFrame).
#pragma once

#include <windows.h>

// True for a window of this process; false for none or another program's.
bool IsOwnWindow(HWND window);

// Presenting targets (a device, a swap chain, a device context) and the
// window each presents to. A hook names the target, the window the present
// itself gave (a destination override, or none) and how to ask the target
// for its window; the lookup and the own-process check run once per
// (target, given window) pair. Safe for several presenting threads.
class PresentWindows {
 public:
  using Lookup = HWND (*)(void* target);
  static constexpr int kEntries = 8;

  // The window of a frame that target presented: given when not null, else
  // lookup(target) (none without a lookup); null when that is none or a
  // window of another process.
  HWND Find(void* target, HWND given, Lookup lookup);
  // Keeps window as target's own (what its creation was told), in place of
  // any earlier entry for target without a given window.
  void Remember(void* target, HWND window);
  // Drops every entry that leads to window: it no longer gives a context.
  void ForgetWindow(HWND window);
  // Drops every entry.
  void Clear();

 private:
  struct Entry {
    void* target;
    HWND given;
    HWND window;  // own window or null
    bool used;
  };
  // Caller holds lock_ exclusively.
  void Store(void* target, HWND given, HWND window);

  SRWLOCK lock_ = SRWLOCK_INIT;
  Entry entries_[kEntries] = {};
  int next_ = 0;  // the entry the next new pair replaces
};

// This library's table (per process; every hook of the library shares it).
extern PresentWindows presentWindows;
