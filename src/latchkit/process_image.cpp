#include "process_image.h"

#include <cstring>

#include "owned.h"

namespace latchkit {
namespace {

// Calls visit(base, headerBytes, size) for each image mapped in process, until it returns true.
template <typename Visit>
bool ForEachRemoteImage(HANDLE process, Visit visit) {
  uint8_t bytes[kPeHeaderProbeSize];
  uintptr_t at = 0;
  for (;;) {
    MEMORY_BASIC_INFORMATION info;
    if (VirtualQueryEx(process, reinterpret_cast<LPCVOID>(at), &info, sizeof(info)) == 0) return false;
    const uintptr_t next = reinterpret_cast<uintptr_t>(info.BaseAddress) + info.RegionSize;
    if (info.State == MEM_COMMIT && info.Type == MEM_IMAGE && info.BaseAddress == info.AllocationBase) {
      SIZE_T size = info.RegionSize < sizeof(bytes) ? info.RegionSize : sizeof(bytes);
      SIZE_T got = 0;
      if (ReadProcessMemory(process, info.BaseAddress, bytes, size, &got) && got > 0 &&
          visit(reinterpret_cast<uintptr_t>(info.BaseAddress), bytes, static_cast<size_t>(got)))
        return true;
    }
    if (next <= at) return false;
    at = next;
  }
}

}  // namespace

DWORD CheckImageKind(const PeHeaders& headers, ImageKind kind) {
  if (headers.machine != NativePe::kMachine || headers.magic != NativePe::kMagic) return ERROR_BAD_EXE_FORMAT;
  if (!(headers.characteristics & IMAGE_FILE_EXECUTABLE_IMAGE)) return ERROR_BAD_EXE_FORMAT;
  const bool library = (headers.characteristics & IMAGE_FILE_DLL) != 0;
  if (library != (kind == ImageKind::kLibrary)) return ERROR_BAD_EXE_FORMAT;
  if (kind == ImageKind::kProgram && headers.entryPoint == 0) return ERROR_BAD_EXE_FORMAT;
  return NO_ERROR;
}

namespace {

DWORD ReadOpenedImage(HANDLE opened, ImageKind kind, ImageFileHeaders* file) {
  OwnedHandle handle(NullIfInvalid(opened));
  if (!handle) return GetLastError();
  DWORD got = 0;
  if (!ReadFile(handle.get(), file->bytes, sizeof(file->bytes), &got, nullptr)) return GetLastError();
  file->size = got;
  if (DWORD error = ReadPeHeaders(file->bytes, file->size, &file->headers); error != NO_ERROR) return error;
  return CheckImageKind(file->headers, kind);
}

}  // namespace

DWORD ReadImageFile(const char* path, ImageKind kind, ImageFileHeaders* file) {
  file->size = 0;
  return ReadOpenedImage(CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                     nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr),
                         kind, file);
}

DWORD ReadImageFile(const wchar_t* path, ImageKind kind, ImageFileHeaders* file) {
  file->size = 0;
  return ReadOpenedImage(CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                     nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr),
                         kind, file);
}

bool SameImageHeaders(const uint8_t* a, size_t aSize, const uint8_t* b, size_t bSize) {
  PeHeaders ha, hb;
  if (ReadPeHeaders(a, aSize, &ha) != NO_ERROR || ReadPeHeaders(b, bSize, &hb) != NO_ERROR) return false;
  if (ha.sizeOfHeadersEnd != hb.sizeOfHeadersEnd || ha.imageBaseOffset != hb.imageBaseOffset) return false;
  const size_t baseSize = ha.magic == IMAGE_NT_OPTIONAL_HDR64_MAGIC ? 8 : 4;
  const size_t skip = ha.imageBaseOffset;
  return std::memcmp(a, b, skip) == 0 &&
         std::memcmp(a + skip + baseSize, b + skip + baseSize, ha.sizeOfHeadersEnd - skip - baseSize) == 0;
}

DWORD FindRemoteProgram(HANDLE process, const ImageFileHeaders* file, uintptr_t* base, PeHeaders* headers) {
  size_t programs = 0;
  ForEachRemoteImage(process, [&](uintptr_t at, const uint8_t* bytes, size_t size) {
    PeHeaders found;
    if (ReadPeHeaders(bytes, size, &found) != NO_ERROR || (found.characteristics & IMAGE_FILE_DLL)) return false;
    if (file != nullptr && !SameImageHeaders(bytes, size, file->bytes, file->size)) return false;
    ++programs;
    *base = at;
    *headers = found;
    return false;
  });
  // Two candidates would make the choice a guess.
  if (programs != 1) return ERROR_BAD_EXE_FORMAT;
  return CheckImageKind(*headers, ImageKind::kProgram);
}

}  // namespace latchkit
