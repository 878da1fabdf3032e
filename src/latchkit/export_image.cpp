#include "export_image.h"

#include <cstring>

namespace latchkit {
namespace {

template <typename T>
bool ReadAt(const uint8_t* data, size_t size, size_t offset, T* out) {
  if (offset > size || size - offset < sizeof(T)) return false;
  std::memcpy(out, data + offset, sizeof(T));
  return true;
}

// What the rest needs of a PE32 or PE32+ optional header.
struct OptionalFields {
  DWORD directoryCount;
  size_t directories;
  uint64_t imageBase;
  DWORD imageBaseOffset;
  DWORD sizeOfImage;
  DWORD entryPoint;
};

// The caller has checked that optionalSize bytes lie at data + optional.
template <typename OptionalHeader>
bool ReadOptional(const uint8_t* data, size_t optional, size_t optionalSize, OptionalFields* out) {
  const size_t fixed = offsetof(OptionalHeader, DataDirectory);
  if (optionalSize < fixed) return false;
  OptionalHeader h;
  std::memset(&h, 0, sizeof(h));
  std::memcpy(&h, data + optional, fixed);
  out->directoryCount = h.NumberOfRvaAndSizes;
  out->directories = optional + fixed;
  out->imageBase = h.ImageBase;
  out->imageBaseOffset = static_cast<DWORD>(optional + offsetof(OptionalHeader, ImageBase));
  out->sizeOfImage = h.SizeOfImage;
  out->entryPoint = h.AddressOfEntryPoint;
  return true;
}

}  // namespace

DWORD ReadPeHeaders(const uint8_t* data, size_t size, PeHeaders* headers) {
  *headers = PeHeaders{};
  if (data == nullptr) return ERROR_BAD_EXE_FORMAT;
  IMAGE_DOS_HEADER dos;
  if (!ReadAt(data, size, 0, &dos) || dos.e_magic != IMAGE_DOS_SIGNATURE) return ERROR_BAD_EXE_FORMAT;
  if (dos.e_lfanew < 0) return ERROR_BAD_EXE_FORMAT;
  const size_t nt = static_cast<size_t>(dos.e_lfanew);
  DWORD signature;
  if (!ReadAt(data, size, nt, &signature) || signature != IMAGE_NT_SIGNATURE) return ERROR_BAD_EXE_FORMAT;
  IMAGE_FILE_HEADER file;
  if (!ReadAt(data, size, nt + sizeof(DWORD), &file)) return ERROR_BAD_EXE_FORMAT;
  const size_t optional = nt + sizeof(DWORD) + sizeof(IMAGE_FILE_HEADER);
  const size_t optionalSize = file.SizeOfOptionalHeader;
  if (optional > size || size - optional < optionalSize) return ERROR_BAD_EXE_FORMAT;
  const size_t sectionsEnd = optional + optionalSize + size_t{file.NumberOfSections} * sizeof(IMAGE_SECTION_HEADER);
  if (sectionsEnd > size) return ERROR_BAD_EXE_FORMAT;

  WORD magic;
  if (optionalSize < sizeof(WORD) || !ReadAt(data, size, optional, &magic)) return ERROR_BAD_EXE_FORMAT;
  OptionalFields fields;
  bool known = false;
  if (magic == IMAGE_NT_OPTIONAL_HDR32_MAGIC) {
    known = ReadOptional<IMAGE_OPTIONAL_HEADER32>(data, optional, optionalSize, &fields);
  } else if (magic == IMAGE_NT_OPTIONAL_HDR64_MAGIC) {
    known = ReadOptional<IMAGE_OPTIONAL_HEADER64>(data, optional, optionalSize, &fields);
  }
  if (!known) return ERROR_BAD_EXE_FORMAT;
  const DWORD directoryCount = fields.directoryCount;
  const size_t directories = fields.directories;
  headers->sizeOfImage = fields.sizeOfImage;
  headers->entryPoint = fields.entryPoint;
  // The directory count must agree with the optional header's declared size.
  if (directoryCount > IMAGE_NUMBEROF_DIRECTORY_ENTRIES) return ERROR_BAD_EXE_FORMAT;
  if ((optionalSize - (directories - optional)) / sizeof(IMAGE_DATA_DIRECTORY) < directoryCount)
    return ERROR_BAD_EXE_FORMAT;
  if (headers->sizeOfImage < sectionsEnd) return ERROR_BAD_EXE_FORMAT;

  headers->machine = file.Machine;
  headers->characteristics = file.Characteristics;
  headers->magic = magic;
  headers->ntOffset = static_cast<DWORD>(nt);
  headers->imageBaseOffset = fields.imageBaseOffset;
  headers->sizeOfHeadersEnd = static_cast<DWORD>(sectionsEnd);
  headers->imageBase = fields.imageBase;
  if (directoryCount > IMAGE_DIRECTORY_ENTRY_EXPORT)
    ReadAt(data, size, directories + IMAGE_DIRECTORY_ENTRY_EXPORT * sizeof(IMAGE_DATA_DIRECTORY),
           &headers->exportDirectory);
  if (directoryCount > IMAGE_DIRECTORY_ENTRY_COM_DESCRIPTOR)
    ReadAt(data, size, directories + IMAGE_DIRECTORY_ENTRY_COM_DESCRIPTOR * sizeof(IMAGE_DATA_DIRECTORY),
           &headers->runtimeDirectory);
  if (directoryCount > IMAGE_DIRECTORY_ENTRY_BASERELOC)
    ReadAt(data, size, directories + IMAGE_DIRECTORY_ENTRY_BASERELOC * sizeof(IMAGE_DATA_DIRECTORY),
           &headers->relocationDirectory);
  return NO_ERROR;
}

}  // namespace latchkit
