// DetourEnumerateExports: hands the image to the pure walker, which asks before
// each read whether those bytes are committed and readable.
#include <cstdint>
#include <cstring>

#include "export_image.h"
#include "export_walk.h"
#include "latchkit.h"

namespace {

bool Readable(DWORD protect) {
  if (protect & (PAGE_GUARD | PAGE_NOACCESS)) return false;
  return (protect & (PAGE_READONLY | PAGE_READWRITE | PAGE_WRITECOPY | PAGE_EXECUTE_READ | PAGE_EXECUTE_READWRITE |
                     PAGE_EXECUTE_WRITECOPY)) != 0;
}

// The last readable region seen: the walker asks again and again about strings
// that lie close together.
struct Region {
  uintptr_t start = 0, end = 0;
};

// How many bytes from start on, up to size, are committed and readable.
size_t ReadableBytesAt(void* state, const uint8_t* start, size_t size) {
  auto* cached = static_cast<Region*>(state);
  const uintptr_t from = reinterpret_cast<uintptr_t>(start);
  const uintptr_t limit = from + size < from ? UINTPTR_MAX : from + size;
  uintptr_t at = from;
  while (at < limit) {
    if (at >= cached->start && at < cached->end) {
      at = cached->end;
      continue;
    }
    MEMORY_BASIC_INFORMATION info;
    if (VirtualQuery(reinterpret_cast<LPCVOID>(at), &info, sizeof(info)) == 0) break;
    if (info.State != MEM_COMMIT || !Readable(info.Protect)) break;
    const uintptr_t regionEnd = reinterpret_cast<uintptr_t>(info.BaseAddress) + info.RegionSize;
    if (regionEnd <= at) break;
    *cached = {reinterpret_cast<uintptr_t>(info.BaseAddress), regionEnd};
    at = regionEnd;
  }
  return (at < limit ? at : limit) - from;
}

bool RangeReadable(const uint8_t* start, size_t size) {
  Region cached;
  return ReadableBytesAt(&cached, start, size) == size;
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
  Region cached;
  if (error == NO_ERROR)
    error = latchkit::WalkExports(image, headers.sizeOfImage, context, callback, ReadableBytesAt, &cached);
  if (error != NO_ERROR) {
    SetLastError(error);
    return FALSE;
  }
  SetLastError(NO_ERROR);
  return TRUE;
}
