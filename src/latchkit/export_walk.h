// Export directory walking over a mapped image held as a byte span.
#pragma once

#include <cstddef>
#include <cstdint>

#include "latchkit.h"

namespace latchkit {

// How many of the `wanted` bytes from `at` on can be read, counted from `at`.
using ReadableBytes = size_t (*)(void* state, const uint8_t* at, size_t wanted);

// Calls callback for every export of the mapped image at [image, image + size):
// once per name, and once with a null name for an entry exported by ordinal only,
// in ordinal order, until it returns FALSE. Forwarded exports pass a null address
// (their RVA names a forwarder string, not code). Every table and string is
// checked against the size and, when readable is given, against it (the headers
// must be readable) before the first call. NO_ERROR, ERROR_BAD_EXE_FORMAT or
// ERROR_NOT_ENOUGH_MEMORY.
DWORD WalkExports(const uint8_t* image, size_t size, PVOID context, LatchkitExportCallback callback,
                  ReadableBytes readable = nullptr, void* readableState = nullptr);

}  // namespace latchkit
