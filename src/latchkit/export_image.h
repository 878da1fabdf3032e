// PE header reading over a byte span: no Win32 calls, so tests feed it buffers.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>

namespace latchkit {

// The header fields that the export walker and the process creator rely on.
struct PeHeaders {
  WORD machine = 0;
  WORD characteristics = 0;
  WORD magic = 0;              // IMAGE_NT_OPTIONAL_HDR32_MAGIC or ..._HDR64_MAGIC
  DWORD ntOffset = 0;          // e_lfanew
  DWORD imageBaseOffset = 0;   // where OptionalHeader.ImageBase lies in the headers
  DWORD sizeOfHeadersEnd = 0;  // end of the section table
  DWORD sizeOfImage = 0;
  DWORD entryPoint = 0;  // RVA, 0 when none
  uint64_t imageBase = 0;
  IMAGE_DATA_DIRECTORY exportDirectory = {};      // zero when the image has none
  IMAGE_DATA_DIRECTORY relocationDirectory = {};  // zero when the image has none
  IMAGE_DATA_DIRECTORY runtimeDirectory = {};     // the CLR header of a managed image
};

// Reads the DOS, NT and optional headers from the first size bytes of an image
// (file or mapped: the header layout is the same). NO_ERROR, or
// ERROR_BAD_EXE_FORMAT when any field is missing, truncated or out of range.
DWORD ReadPeHeaders(const uint8_t* data, size_t size, PeHeaders* headers);

// Bytes needed to see the headers; ReadPeHeaders on fewer may fail.
constexpr size_t kPeHeaderProbeSize = 4096;

}  // namespace latchkit
