// Whether the started game's frames reach the hook library: the launcher
// reads the library's shared record while the game runs, so that a game the
// chosen library does not serve (run uncapped) gets one line of advice.
#pragma once

#include <windows.h>

// The record of the hook library at libraryPath, mapped without running any
// of the library (its record stays as the game's copy has it).
class PaceWatch {
 public:
  explicit PaceWatch(const wchar_t* libraryPath);
  ~PaceWatch();
  PaceWatch(const PaceWatch&) = delete;
  PaceWatch& operator=(const PaceWatch&) = delete;

  // True once the library has counted or paced a frame since the hand-off
  // (which started its record afresh); true also when the record cannot be
  // read, so that nothing is said on a guess.
  bool FramesSeen() const;

 private:
  HMODULE module_;
  const volatile void* record_ = nullptr;
};

// True when process has a visible top-level window of its own.
bool ProcessHasWindow(DWORD processId);
