// Keeps a game that has not run yet from outliving the launcher.
#pragma once

#include <windows.h>

// A job that ends its processes when its last handle closes: the launcher's
// own, at the launcher's end, however it ends. The game is in it from its
// creation until it runs; then the job no longer ends anything, since the
// launcher never ends a running game.
class StartGuard {
 public:
  StartGuard() = default;
  ~StartGuard();  // lifts the guard (an orderly end never ends the game)
  StartGuard(const StartGuard&) = delete;
  StartGuard& operator=(const StartGuard&) = delete;

  // Makes the job and puts the launcher in it, so that a process it creates
  // is in it from the start. Where jobs do not nest (Windows 7) and the
  // launcher already is in one, the launcher stays out and Enlist adds the
  // game instead. Without a job the start goes on unguarded.
  void Arm();
  // Covers a process created suspended: true at once when the launcher is
  // in the job (the process was born in it), else it is added; false when
  // it stays unguarded (a job of its parent's holds it).
  bool Enlist(HANDLE process);
  // The game runs: the job ends nothing any more, and what the game starts
  // stays out of it. game keeps the job if it cannot be changed.
  void Lift(HANDLE game);

 private:
  HANDLE job_ = nullptr;
  bool launcherInJob_ = false;
};
