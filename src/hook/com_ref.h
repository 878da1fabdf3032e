// The one owner of a COM reference, shaped like Latchkit's Owned: whatever
// way a function ends, what it was given back goes back once.
#pragma once

template <typename T>
class ComRef {
 public:
  ComRef() = default;
  // Takes over a reference the caller holds (no AddRef).
  explicit ComRef(T* object) : object_(object) {}
  ComRef(const ComRef&) = delete;
  ComRef& operator=(const ComRef&) = delete;
  ComRef(ComRef&& other) : object_(other.release()) {}
  ComRef& operator=(ComRef&& other) {
    Reset(other.release());
    return *this;
  }
  ~ComRef() { Reset(); }
  T* get() const { return object_; }
  T* operator->() const { return object_; }
  explicit operator bool() const { return object_ != nullptr; }
  // For a call that returns a reference through T**.
  T** out() {
    Reset();
    return &object_;
  }
  // For QueryInterface and the calls that return through void**.
  void** outVoid() { return reinterpret_cast<void**>(out()); }
  // Gives up ownership without releasing.
  T* release() {
    T* object = object_;
    object_ = nullptr;
    return object;
  }
  void Reset(T* object = nullptr) {
    if (object_) object_->Release();
    object_ = object;
  }

 private:
  T* object_ = nullptr;
};

// For the raw pointers a saved state keeps (arrays a Get call fills): gives
// one back and clears it.
template <typename T>
void SafeRelease(T*& object) {
  if (object) object->Release();
  object = nullptr;
}
