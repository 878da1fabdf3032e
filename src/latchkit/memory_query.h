// The one question this library asks about its own address space: how many
// bytes from here on are committed with a given access.
#pragma once

#include <cstddef>
#include <cstdint>

namespace latchkit {

enum class Access : uint8_t { kRead, kExecute };

// The last region found with an access, for callers that ask about bytes close together.
struct MemoryRegion {
  uintptr_t start = 0, end = 0;
  Access access = Access::kRead;
};

// Bytes from p on, up to max, that are committed, not guarded and have the
// access (kExecute: executable; kRead: readable). cache may be null.
size_t AccessibleBytes(const void* p, size_t max, Access access, MemoryRegion* cache = nullptr);

}  // namespace latchkit
