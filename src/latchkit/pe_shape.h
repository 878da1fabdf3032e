// The two image shapes Latchkit starts programs of: PE32 (x86-32) and PE32+
// (x86-64). Each library starts programs of its own shape only.
#pragma once

#include <windows.h>

#include <cstdint>

namespace latchkit {

struct Pe32 {
  using Pointer = uint32_t;  // thunks, TLS callbacks and handle values in the child
  using NtHeaders = IMAGE_NT_HEADERS32;
  using TlsDirectory = IMAGE_TLS_DIRECTORY32;
  static constexpr Pointer kOrdinalFlag = IMAGE_ORDINAL_FLAG32;
  static constexpr WORD kMachine = IMAGE_FILE_MACHINE_I386;
  static constexpr WORD kMagic = IMAGE_NT_OPTIONAL_HDR32_MAGIC;
};

struct Pe64 {
  using Pointer = uint64_t;
  using NtHeaders = IMAGE_NT_HEADERS64;
  using TlsDirectory = IMAGE_TLS_DIRECTORY64;
  static constexpr Pointer kOrdinalFlag = IMAGE_ORDINAL_FLAG64;
  static constexpr WORD kMachine = IMAGE_FILE_MACHINE_AMD64;
  static constexpr WORD kMagic = IMAGE_NT_OPTIONAL_HDR64_MAGIC;
};

#ifdef _WIN64
using NativePe = Pe64;
#else
using NativePe = Pe32;
#endif

}  // namespace latchkit
