#include "process_image.h"

#include <cstring>
#include <new>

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
          visit(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(info.BaseAddress)), bytes, static_cast<size_t>(got)))
        return true;
    }
    if (next <= at) return false;
    at = next;
  }
}

}  // namespace

DWORD CheckImageKind(const PeHeaders& headers, ImageKind kind) {
  if (headers.machine != IMAGE_FILE_MACHINE_I386 || headers.magic != IMAGE_NT_OPTIONAL_HDR32_MAGIC)
    return ERROR_BAD_EXE_FORMAT;
  if (!(headers.characteristics & IMAGE_FILE_EXECUTABLE_IMAGE)) return ERROR_BAD_EXE_FORMAT;
  const bool library = (headers.characteristics & IMAGE_FILE_DLL) != 0;
  if (library != (kind == ImageKind::kLibrary)) return ERROR_BAD_EXE_FORMAT;
  if (kind == ImageKind::kProgram && headers.entryPoint == 0) return ERROR_BAD_EXE_FORMAT;
  if (kind == ImageKind::kProgram && headers.runtimeDirectory.VirtualAddress != 0) return ERROR_NOT_SUPPORTED;
  return NO_ERROR;
}

DWORD ReadImageFile(const char* path, ImageKind kind, ImageFileHeaders* file) {
  file->size = 0;
  HANDLE handle = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return GetLastError();
  DWORD got = 0;
  const BOOL read = ReadFile(handle, file->bytes, sizeof(file->bytes), &got, nullptr);
  const DWORD readError = read ? NO_ERROR : GetLastError();
  CloseHandle(handle);
  if (!read) return readError;
  file->size = got;
  if (DWORD error = ReadPeHeaders(file->bytes, file->size, &file->headers); error != NO_ERROR) return error;
  return CheckImageKind(file->headers, kind);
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

DWORD FindRemoteProgram(HANDLE process, const ImageFileHeaders* file, uint32_t* base, PeHeaders* headers) {
  size_t programs = 0;
  ForEachRemoteImage(process, [&](uint32_t at, const uint8_t* bytes, size_t size) {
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

bool FixupInRange(const uint8_t* blocks, size_t size, uint32_t rva, uint32_t length) {
  size_t at = 0;
  while (size - at >= sizeof(IMAGE_BASE_RELOCATION)) {
    IMAGE_BASE_RELOCATION block;
    std::memcpy(&block, blocks + at, sizeof(block));
    if (block.SizeOfBlock < sizeof(block) || block.SizeOfBlock > size - at) break;
    for (size_t e = at + sizeof(block); e + sizeof(WORD) <= at + block.SizeOfBlock; e += sizeof(WORD)) {
      WORD entry;
      std::memcpy(&entry, blocks + e, sizeof(entry));
      const unsigned type = entry >> 12;
      if (type == IMAGE_REL_BASED_ABSOLUTE) continue;  // padding
      const uint32_t fixup = block.VirtualAddress + (entry & 0xFFF);
      // HIGHLOW, the only kind an x86 image needs, writes 4 bytes; HIGH and LOW
      // 2; anything else is taken as the widest, DIR64's 8.
      const uint32_t width = type == IMAGE_REL_BASED_HIGHLOW                                 ? 4
                             : (type == IMAGE_REL_BASED_HIGH || type == IMAGE_REL_BASED_LOW) ? 2
                                                                                             : 8;
      if (fixup < rva + length && rva < fixup + width) return true;
    }
    at += block.SizeOfBlock;
  }
  return false;
}

DWORD PendingFixupInRange(HANDLE process, uint32_t base, const PeHeaders& headers, uint32_t rva, uint32_t size,
                          bool* pending) {
  *pending = false;
  const IMAGE_DATA_DIRECTORY dir = headers.relocationDirectory;
  if (headers.imageBase == base || dir.VirtualAddress == 0 || dir.Size == 0) return NO_ERROR;
  if (dir.VirtualAddress > headers.sizeOfImage || dir.Size > headers.sizeOfImage - dir.VirtualAddress)
    return ERROR_BAD_EXE_FORMAT;
  auto* blocks = new (std::nothrow) uint8_t[dir.Size];
  if (blocks == nullptr) return ERROR_NOT_ENOUGH_MEMORY;
  SIZE_T got = 0;
  DWORD error = NO_ERROR;
  if (!ReadProcessMemory(process, reinterpret_cast<LPCVOID>(static_cast<uintptr_t>(base + dir.VirtualAddress)), blocks,
                         dir.Size, &got))
    error = GetLastError();
  else
    *pending = FixupInRange(blocks, got, rva, size);
  delete[] blocks;
  return error;
}

DWORD FindRemoteModule(HANDLE process, HMODULE local, uint32_t* base) {
  const auto* localBytes = reinterpret_cast<const uint8_t*>(local);
  PeHeaders localHeaders;
  if (ReadPeHeaders(localBytes, kPeHeaderProbeSize, &localHeaders) != NO_ERROR) return ERROR_MOD_NOT_FOUND;
  const size_t localSize = localHeaders.sizeOfHeadersEnd;
  const bool found = ForEachRemoteImage(process, [&](uint32_t at, const uint8_t* bytes, size_t size) {
    if (!SameImageHeaders(bytes, size, localBytes, localSize)) return false;
    *base = at;
    return true;
  });
  return found ? NO_ERROR : ERROR_MOD_NOT_FOUND;
}

}  // namespace latchkit
