// Suspends the threads enlisted in a transaction for the length of a commit
// and moves their instruction pointers out of bytes that change.
#pragma once

#include <windows.h>

#include <cstdint>
#include <vector>

namespace latchkit {

// True when thread names the calling thread (pseudo-handle or real handle).
bool IsCallingThread(HANDLE thread);

class FrozenThreads {
 public:
  FrozenThreads() = default;
  FrozenThreads(const FrozenThreads&) = delete;
  FrozenThreads& operator=(const FrozenThreads&) = delete;
  ~FrozenThreads() { Thaw(); }

  // Suspends every thread and reads its context. NO_ERROR, ERROR_NOT_ENOUGH_MEMORY
  // (nothing stopped), or the error of the first thread that could not be stopped
  // (the others are resumed again).
  DWORD Freeze(const std::vector<HANDLE>& threads);
  // Calls map(ip) for each frozen thread and sets the result as its EIP (RIP
  // on x86-64) when it differs.
  template <typename Map>
  void MoveInstructionPointers(Map map) {
    for (Frozen& f : frozen_) {
#ifdef _WIN64
      DWORD64& ip = f.context.Rip;
#else
      DWORD& ip = f.context.Eip;
#endif
      const uintptr_t was = ip;
      const uintptr_t moved = map(was);
      if (moved == was) continue;
      ip = moved;
      // Cannot fail for a suspended thread of this process with the access
      // that enlisting checked; the patch is in place either way.
      SetThreadContext(f.thread, &f.context);
    }
  }
  // Resumes every thread that Freeze suspended.
  void Thaw();

 private:
  struct Frozen {
    HANDLE thread;
    CONTEXT context;
  };
  std::vector<Frozen> frozen_;
};

}  // namespace latchkit
