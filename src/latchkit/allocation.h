// The one allocation policy: nothing that can run out of memory may abort
// (the library is built without exceptions). Objects come from
// new (std::nothrow); vectors grow only through these checks, which ask the
// heap first, so a failure becomes ERROR_NOT_ENOUGH_MEMORY for the caller.
#pragma once

#include <cstddef>
#include <new>

namespace latchkit {

// Makes room for at least n elements. False when memory ran out; v is unchanged then.
template <typename Vector>
bool TryReserve(Vector& v, size_t n) {
  if (n <= v.capacity()) return true;
  if (n > v.max_size()) return false;
  // A vector that cannot grow aborts under -fno-exceptions: ask the heap first.
  void* probe = ::operator new(n * sizeof(typename Vector::value_type), std::nothrow);
  if (probe == nullptr) return false;
  ::operator delete(probe);
  v.reserve(n);
  return true;
}

// Makes room for one more element, growing geometrically.
template <typename Vector>
bool ReserveOneMore(Vector& v) {
  if (v.size() < v.capacity()) return true;
  return TryReserve(v, v.capacity() < 8 ? 8 : v.capacity() * 2);
}

}  // namespace latchkit
