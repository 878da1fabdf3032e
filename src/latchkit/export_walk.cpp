#include "export_walk.h"

#include <cstring>
#include <new>

#include "export_image.h"
#include "owned.h"

namespace latchkit {
namespace {

constexpr DWORD kNoName = 0xFFFFFFFF;

// The image's bytes, with what may be read of them.
struct Span {
  const uint8_t* image;
  size_t size;
  ReadableBytes readable;
  void* state;

  bool Has(uint64_t offset, uint64_t length) const {
    if (offset > size || length > size - offset) return false;
    return length == 0 || readable == nullptr || readable(state, image + offset, length) == length;
  }
  bool HasString(DWORD rva) const {
    if (rva >= size) return false;
    size_t limit = size - rva;
    if (readable != nullptr) limit = readable(state, image + rva, limit);
    return std::memchr(image + rva, 0, limit) != nullptr;
  }
};

DWORD ReadDword(const uint8_t* p) {
  DWORD v;
  std::memcpy(&v, p, sizeof(v));
  return v;
}

WORD ReadWord(const uint8_t* p) {
  WORD v;
  std::memcpy(&v, p, sizeof(v));
  return v;
}

}  // namespace

DWORD WalkExports(const uint8_t* image, size_t size, PVOID context, LatchkitExportCallback callback,
                  ReadableBytes readable, void* readableState) {
  PeHeaders headers;
  if (DWORD error = ReadPeHeaders(image, size, &headers); error != NO_ERROR) return error;
  if (headers.sizeOfImage > size) return ERROR_BAD_EXE_FORMAT;
  const Span span{image, headers.sizeOfImage, readable, readableState};
  const IMAGE_DATA_DIRECTORY dir = headers.exportDirectory;
  if (dir.VirtualAddress == 0 && dir.Size == 0) return NO_ERROR;
  // The directory's declared size bounds forwarder strings only; it need not all be readable.
  if (!span.Has(dir.VirtualAddress, 0) || dir.Size > span.size - dir.VirtualAddress ||
      !span.Has(dir.VirtualAddress, sizeof(IMAGE_EXPORT_DIRECTORY)))
    return ERROR_BAD_EXE_FORMAT;
  IMAGE_EXPORT_DIRECTORY exports;
  std::memcpy(&exports, image + dir.VirtualAddress, sizeof(exports));
  const DWORD functionCount = exports.NumberOfFunctions;
  const DWORD nameCount = exports.NumberOfNames;
  if (!span.Has(exports.AddressOfFunctions, uint64_t{functionCount} * 4) ||
      !span.Has(exports.AddressOfNames, uint64_t{nameCount} * 4) ||
      !span.Has(exports.AddressOfNameOrdinals, uint64_t{nameCount} * 2))
    return ERROR_BAD_EXE_FORMAT;
  const uint8_t* functions = image + exports.AddressOfFunctions;
  const uint8_t* names = image + exports.AddressOfNames;
  const uint8_t* nameOrdinals = image + exports.AddressOfNameOrdinals;

  const auto isForwarder = [&](DWORD rva) { return rva >= dir.VirtualAddress && rva - dir.VirtualAddress < dir.Size; };
  for (DWORD i = 0; i < functionCount; ++i) {
    const DWORD rva = ReadDword(functions + 4 * i);
    if (rva >= span.size) return ERROR_BAD_EXE_FORMAT;
    if (isForwarder(rva) && !span.HasString(rva)) return ERROR_BAD_EXE_FORMAT;
  }

  // Per function, its first name; per name, the next name of the same function.
  OwnedArray<DWORD> firstName(new (std::nothrow) DWORD[functionCount ? functionCount : 1]);
  OwnedArray<DWORD> nextName(new (std::nothrow) DWORD[nameCount ? nameCount : 1]);
  if (!firstName || !nextName) return ERROR_NOT_ENOUGH_MEMORY;
  DWORD* const first = firstName.get();
  DWORD* const next = nextName.get();
  for (DWORD i = 0; i < functionCount; ++i) first[i] = kNoName;
  // Built from the back, so each chain lists its names in table order.
  for (DWORD j = nameCount; j-- > 0;) {
    const WORD index = ReadWord(nameOrdinals + 2 * j);
    if (index >= functionCount) return ERROR_BAD_EXE_FORMAT;
    if (!span.HasString(ReadDword(names + 4 * j))) return ERROR_BAD_EXE_FORMAT;
    next[j] = first[index];
    first[index] = j;
  }

  for (DWORD i = 0; i < functionCount; ++i) {
    const DWORD rva = ReadDword(functions + 4 * i);
    if (rva == 0) continue;  // a gap in the ordinal range, not an export
    const ULONG ordinal = exports.Base + i;
    PVOID code = isForwarder(rva) ? nullptr : const_cast<uint8_t*>(image + rva);
    if (first[i] == kNoName) {
      if (!callback(context, ordinal, nullptr, code)) return NO_ERROR;
      continue;
    }
    for (DWORD j = first[i]; j != kNoName; j = next[j]) {
      const char* name = reinterpret_cast<const char*>(image + ReadDword(names + 4 * j));
      if (!callback(context, ordinal, name, code)) return NO_ERROR;
    }
  }
  return NO_ERROR;
}

}  // namespace latchkit
