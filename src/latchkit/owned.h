// One small owner for what must be given back however a function ends:
// handles, mapped modules, memory in another process.
#pragma once

#include <windows.h>

namespace latchkit {

template <typename T, auto Release, T kEmpty = T{}>
class Owned {
 public:
  Owned() = default;
  explicit Owned(T value) : value_(value) {}
  Owned(const Owned&) = delete;
  Owned& operator=(const Owned&) = delete;
  ~Owned() { Reset(); }
  T get() const { return value_; }
  explicit operator bool() const { return value_ != kEmpty; }
  T* out() {
    Reset();
    return &value_;
  }
  // Gives up ownership without releasing.
  T release() {
    T value = value_;
    value_ = kEmpty;
    return value;
  }
  void Reset(T value = kEmpty) {
    if (value_ != kEmpty) Release(value_);
    value_ = value;
  }

 private:
  T value_ = kEmpty;
};

inline void CloseOwnedHandle(HANDLE h) { CloseHandle(h); }
inline void FreeOwnedModule(HMODULE m) { FreeLibrary(m); }

// A handle that may be null when empty (events, threads, processes).
using OwnedHandle = Owned<HANDLE, CloseOwnedHandle>;
// A module from LoadLibrary(Ex).
using OwnedModule = Owned<HMODULE, FreeOwnedModule>;

}  // namespace latchkit
