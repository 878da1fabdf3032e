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
  T operator->() const { return value_; }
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
template <typename T>
void DeleteOwnedArray(T* p) {
  delete[] p;
}
template <typename T>
void DeleteOwnedObject(T* p) {
  delete p;
}

// A handle that is null when empty (events, threads, processes; files through NullIfInvalid).
using OwnedHandle = Owned<HANDLE, CloseOwnedHandle>;
// A module from LoadLibrary(Ex).
using OwnedModule = Owned<HMODULE, FreeOwnedModule>;
// Memory from new (std::nothrow) T[n] and new (std::nothrow) T.
template <typename T>
using OwnedArray = Owned<T*, DeleteOwnedArray<T>>;
template <typename T>
using OwnedObject = Owned<T*, DeleteOwnedObject<T>>;

// CreateFile's failure value as the owner's empty one.
inline HANDLE NullIfInvalid(HANDLE h) { return h == INVALID_HANDLE_VALUE ? nullptr : h; }

}  // namespace latchkit
