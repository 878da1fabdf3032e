// How deep the calling thread is in hooked presents: a present that reaches
// another hooked one (one entry built on another, or two hooks chained on one
// function) paces only at the outermost, so each frame is paced once.
#pragma once

#include <windows.h>

class PresentNesting {
 public:
  // The thread slot that holds the depth: opened at load, closed at unload.
  // Open is false when the system has no slot left; a library then places
  // no present hook rather than pace a frame twice.
  static bool Open();
  static bool Ready();
  static void Close();

  // Enters one hooked present on this thread; leaves it when destroyed.
  PresentNesting();
  ~PresentNesting();
  PresentNesting(const PresentNesting&) = delete;
  PresentNesting& operator=(const PresentNesting&) = delete;
  // True when no other hooked present is running on this thread.
  bool Outermost() const { return depth_ == 0; }

 private:
  const UINT_PTR depth_;
};
