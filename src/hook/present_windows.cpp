#include "present_windows.h"

PresentWindows presentWindows;

bool IsOwnWindow(HWND window) {
  DWORD processId = 0;
  return window && GetWindowThreadProcessId(window, &processId) != 0 && processId == GetCurrentProcessId();
}

HWND PresentWindows::Find(void* target, HWND given, Lookup lookup) {
  AcquireSRWLockShared(&lock_);
  for (const Entry& entry : entries_) {
    if (entry.used && entry.target == target && entry.given == given) {
      const HWND window = entry.window;
      ReleaseSRWLockShared(&lock_);
      return window;
    }
  }
  ReleaseSRWLockShared(&lock_);
  // Outside the lock: the lookup calls into the graphics API.
  HWND window = given ? given : lookup ? lookup(target) : nullptr;
  // Another program's window is never drawn on, or the counter would land
  // there for the whole session.
  if (!IsOwnWindow(window)) window = nullptr;
  AcquireSRWLockExclusive(&lock_);
  Store(target, given, window);
  ReleaseSRWLockExclusive(&lock_);
  return window;
}

void PresentWindows::Remember(void* target, HWND window) {
  if (!IsOwnWindow(window)) window = nullptr;
  AcquireSRWLockExclusive(&lock_);
  Store(target, nullptr, window);
  ReleaseSRWLockExclusive(&lock_);
}

void PresentWindows::Store(void* target, HWND given, HWND window) {
  for (Entry& entry : entries_) {
    // Another thread may have stored the same pair meanwhile.
    if (entry.used && entry.target == target && entry.given == given) {
      entry.window = window;
      return;
    }
  }
  entries_[next_] = {target, given, window, true};
  next_ = (next_ + 1) % kEntries;
}

void PresentWindows::ForgetWindow(HWND window) {
  if (!window) return;
  AcquireSRWLockExclusive(&lock_);
  for (Entry& entry : entries_) {
    if (entry.used && entry.window == window) entry = {};
  }
  ReleaseSRWLockExclusive(&lock_);
}

void PresentWindows::Clear() {
  AcquireSRWLockExclusive(&lock_);
  for (Entry& entry : entries_) entry = {};
  next_ = 0;
  ReleaseSRWLockExclusive(&lock_);
}
