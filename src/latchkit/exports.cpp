// DetourEnumerateExports: hands the image to the pure walker, which asks before
// each read whether those bytes are committed and readable.
#include <cstdint>
#include <cstring>

#include "export_image.h"
#include "export_walk.h"
#include "latchkit.h"
#include "memory_query.h"

namespace {

// The walker's reads lie close together: one cached region serves most of them.
size_t ReadableBytesAt(void* state, const uint8_t* start, size_t size) {
  return latchkit::AccessibleBytes(start, size, latchkit::Access::kRead, static_cast<latchkit::MemoryRegion*>(state));
}

bool RangeReadable(const uint8_t* start, size_t size) {
  return latchkit::AccessibleBytes(start, size, latchkit::Access::kRead) == size;
}

}  // namespace

// Forwarded exports are reported with a null address. A handle from
// LoadLibraryEx(LOAD_LIBRARY_AS_DATAFILE) (low bits set, file layout) is refused.
LATCHKIT_API BOOL WINAPI DetourEnumerateExports(HMODULE module, PVOID context, LatchkitExportCallback callback) {
  if (module == nullptr || callback == nullptr || (reinterpret_cast<uintptr_t>(module) & 3) != 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const auto* image = reinterpret_cast<const uint8_t*>(module);
  // Each header is looked at only once the bytes it lies in are known to be readable.
  DWORD error = ERROR_BAD_EXE_FORMAT;
  latchkit::PeHeaders headers;
  if (RangeReadable(image, sizeof(IMAGE_DOS_HEADER))) {
    const LONG ntOffset = reinterpret_cast<const IMAGE_DOS_HEADER*>(image)->e_lfanew;
    const size_t fileHeaderEnd = static_cast<size_t>(ntOffset) + sizeof(DWORD) + sizeof(IMAGE_FILE_HEADER);
    if (ntOffset >= 0 && RangeReadable(image, fileHeaderEnd)) {
      IMAGE_FILE_HEADER file;
      std::memcpy(&file, image + fileHeaderEnd - sizeof(IMAGE_FILE_HEADER), sizeof(file));
      const size_t headersEnd =
          fileHeaderEnd + file.SizeOfOptionalHeader + size_t{file.NumberOfSections} * sizeof(IMAGE_SECTION_HEADER);
      if (RangeReadable(image, headersEnd)) error = latchkit::ReadPeHeaders(image, headersEnd, &headers);
    }
  }
  // Sections need not all be readable (nor mapped, for a buffer): the walker asks
  // about each table and string it reads.
  latchkit::MemoryRegion cached;
  if (error == NO_ERROR)
    error = latchkit::WalkExports(image, headers.sizeOfImage, context, callback, ReadableBytesAt, &cached);
  if (error != NO_ERROR) {
    SetLastError(error);
    return FALSE;
  }
  SetLastError(NO_ERROR);
  return TRUE;
}
