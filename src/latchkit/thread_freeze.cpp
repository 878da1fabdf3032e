#include "thread_freeze.h"

#include "allocation.h"

namespace latchkit {

bool IsCallingThread(HANDLE thread) {
  return thread == GetCurrentThread() || GetThreadId(thread) == GetCurrentThreadId();
}

DWORD FrozenThreads::Freeze(const std::vector<HANDLE>& threads) {
  frozen_.clear();
  // Before any thread stops: a suspended thread may hold the heap lock.
  if (!TryReserve(frozen_, threads.size())) return ERROR_NOT_ENOUGH_MEMORY;
  for (HANDLE thread : threads) {
    // A thread that has ended runs no patched code.
    if (WaitForSingleObject(thread, 0) == WAIT_OBJECT_0) continue;
    if (SuspendThread(thread) == static_cast<DWORD>(-1)) {
      const DWORD error = GetLastError();
      Thaw();
      return error;
    }
    Frozen f{thread, {}};
    f.context.ContextFlags = CONTEXT_CONTROL;
    // SuspendThread returns before the thread has stopped; reading its
    // context waits for that.
    if (!GetThreadContext(thread, &f.context)) {
      const DWORD error = GetLastError();
      ResumeThread(thread);
      Thaw();
      return error;
    }
    frozen_.push_back(f);
  }
  return NO_ERROR;
}

void FrozenThreads::Thaw() {
  for (Frozen& f : frozen_) ResumeThread(f.thread);
  frozen_.clear();
}

}  // namespace latchkit
