// DetourCreateProcessWithDllA and its UTF-16 sibling. The libraries come in
// through the program's own import table, rewritten in the suspended process's memory (nothing on disk
// changes), so the system loader loads them first, before any library of the
// program's own, any TLS callback and the entry point:
//  1. check every file before anything is created: the program and the
//     libraries must be images of this library's own shape (PE32 x86-32 for
//     Latchkit.dll, PE32+ x86-64 for Latchkit64.dll: one source, the shape
//     picked by the build), the libraries exporting ordinal 1, which is what
//     they are imported by;
//  2. create the process suspended and find its program image (the only image
//     besides ntdll in a new process) with VirtualQueryEx;
//  3. place a block above the image (import descriptors need RVAs) holding a
//     new import directory (the libraries, the gate's kernel32 import, then the
//     program's descriptors), a TLS directory whose first callback is the gate,
//     and the gate (child_imports.h); point the headers at it, clear the
//     bound-import entry where the header has one, and clear the IL-only flag
//     of a managed image;
//  4. resume and wait until the gate reports that every library's DllMain has
//     run, or until the loader has ended the process over a library that
//     failed; suspend the thread again if the caller asked for that, and let
//     the gate go on.
// Only documented calls; no thread context is changed. The block stays in the
// child. A creator that ends at any moment after the resume leaves a program
// that runs on with its libraries: the gate waits on the creator's process too.
#include <algorithm>
#include <cstring>
#include <cwchar>
#include <initializer_list>
#include <new>
#include <string>

#include "child_imports.h"
#include "latchkit.h"
#include "owned.h"
#include "process_image.h"

namespace {

using latchkit::ImageFileHeaders;
using latchkit::ImageKind;
using latchkit::OwnedHandle;
using Pe = latchkit::NativePe;
using Pointer = Pe::Pointer;

// The child's loader gets this long to reach the gate before the creation is given up.
constexpr DWORD kGateTimeoutMs = 60000;
constexpr DWORD kTerminateWaitMs = 5000;
constexpr DWORD kExitCreationAbandoned = 0x4C4B0001;
constexpr size_t kMaxDescriptors = 4096;
constexpr size_t kMaxTlsCallbacks = 256;
constexpr uint32_t kAllocationGranularity = 64 * 1024;

// A full path in a heap buffer, since the caller's may be relative or longer than MAX_PATH.
struct FullPath {
  latchkit::OwnedArray<char> text;
  DWORD length = 0;
  DWORD Resolve(const char* path) {
    const DWORD needed = GetFullPathNameA(path, 0, nullptr, nullptr);
    if (needed == 0) return GetLastError();
    text.Reset(new (std::nothrow) char[needed]);
    if (!text) return ERROR_NOT_ENOUGH_MEMORY;
    length = GetFullPathNameA(path, needed, text.get(), nullptr);
    if (length == 0) return GetLastError();
    if (length >= needed) return ERROR_FILENAME_EXCED_RANGE;
    return NO_ERROR;
  }
  // The loader reads import names as 8-bit text (wine as Latin-1, so only
  // ASCII is safe everywhere): the full path when ASCII, its short form when
  // that is, else its exact ANSI spelling, as the 8-bit call would pass it.
  DWORD Resolve(const wchar_t* path) {
    const DWORD needed = GetFullPathNameW(path, 0, nullptr, nullptr);
    if (needed == 0) return GetLastError();
    latchkit::OwnedArray<wchar_t> wide(new (std::nothrow) wchar_t[needed]);
    if (!wide) return ERROR_NOT_ENOUGH_MEMORY;
    const DWORD wideLength = GetFullPathNameW(path, needed, wide.get(), nullptr);
    if (wideLength == 0) return GetLastError();
    if (wideLength >= needed) return ERROR_FILENAME_EXCED_RANGE;
    if (TakeAscii(wide.get(), wideLength)) return NO_ERROR;
    // The folder's short form with the file's own name first: modules that
    // import the library by that name find it already loaded.
    const wchar_t* fileName = wcsrchr(wide.get(), L'\\');
    if (fileName != nullptr) {
      const std::wstring folder(wide.get(), static_cast<size_t>(fileName - wide.get()));
      if (DWORD error = ShortForm(folder.c_str(), fileName); error != ERROR_NO_UNICODE_TRANSLATION) return error;
    }
    if (DWORD error = ShortForm(wide.get(), L""); error != ERROR_NO_UNICODE_TRANSLATION) return error;
    BOOL lossy = FALSE;
    const int ansiLength = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.get(), static_cast<int>(wideLength),
                                               nullptr, 0, nullptr, &lossy);
    if (ansiLength <= 0 || lossy) return ERROR_NO_UNICODE_TRANSLATION;
    text.Reset(new (std::nothrow) char[static_cast<size_t>(ansiLength) + 1]);
    if (!text) return ERROR_NOT_ENOUGH_MEMORY;
    WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.get(), static_cast<int>(wideLength), text.get(), ansiLength,
                        nullptr, nullptr);
    text.get()[ansiLength] = '\0';
    length = static_cast<DWORD>(ansiLength);
    return NO_ERROR;
  }

 private:
  // path's short form followed by rest, when that is ASCII; the error of a
  // missing file; else ERROR_NO_UNICODE_TRANSLATION (try the next form).
  DWORD ShortForm(const wchar_t* path, const wchar_t* rest) {
    const DWORD needed = GetShortPathNameW(path, nullptr, 0);
    if (needed == 0) {
      const DWORD error = GetLastError();
      // as the 8-bit call reports a missing library
      if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return error;
      return ERROR_NO_UNICODE_TRANSLATION;
    }
    std::wstring shortPath(needed, L'\0');
    const DWORD length = GetShortPathNameW(path, shortPath.data(), needed);
    if (length == 0 || length >= needed) return ERROR_NO_UNICODE_TRANSLATION;
    shortPath.resize(length);
    shortPath += rest;
    return TakeAscii(shortPath.c_str(), static_cast<DWORD>(shortPath.size())) ? NO_ERROR : ERROR_NO_UNICODE_TRANSLATION;
  }
  bool TakeAscii(const wchar_t* wide, DWORD wideLength) {
    for (DWORD i = 0; i < wideLength; ++i) {
      if (wide[i] >= 0x80) return false;
    }
    text.Reset(new (std::nothrow) char[wideLength + 1]);
    if (!text) return false;
    for (DWORD i = 0; i < wideLength; ++i) text.get()[i] = static_cast<char>(wide[i]);
    text.get()[wideLength] = '\0';
    length = wideLength;
    return true;
  }
};

// Ends the child and clears *pi, so a failed call leaves nothing behind.
BOOL AbandonChild(PROCESS_INFORMATION* pi, DWORD error) {
  if (pi->hProcess != nullptr) {
    TerminateProcess(pi->hProcess, kExitCreationAbandoned);
    WaitForSingleObject(pi->hProcess, kTerminateWaitMs);
    CloseHandle(pi->hProcess);
  }
  if (pi->hThread != nullptr) CloseHandle(pi->hThread);
  std::memset(pi, 0, sizeof(*pi));
  SetLastError(error);
  return FALSE;
}

LPVOID At(uintptr_t va) { return reinterpret_cast<LPVOID>(va); }

DWORD ReadChild(HANDLE process, uintptr_t at, void* data, size_t size) {
  SIZE_T got = 0;
  if (!ReadProcessMemory(process, At(at), data, size, &got)) return GetLastError();
  return got == size ? NO_ERROR : ERROR_PARTIAL_COPY;
}

DWORD WriteChild(HANDLE process, uintptr_t at, const void* data, size_t size) {
  SIZE_T written = 0;
  if (!WriteProcessMemory(process, At(at), data, size, &written)) return GetLastError();
  return written == size ? NO_ERROR : ERROR_PARTIAL_COPY;
}

// Writes into the image's read-only pages (headers, a section), restoring the protection after.
DWORD PatchChild(HANDLE process, uintptr_t at, const void* data, size_t size) {
  DWORD old = 0;
  if (!VirtualProtectEx(process, At(at), size, PAGE_READWRITE, &old)) return GetLastError();
  const DWORD error = WriteChild(process, at, data, size);
  DWORD ignored = 0;
  VirtualProtectEx(process, At(at), size, old, &ignored);
  return error;
}

BOOL CALLBACK NoteOrdinalOne(PVOID context, ULONG ordinal, LPCSTR, PVOID) {
  if (ordinal == 1) *static_cast<bool*>(context) = true;
  return TRUE;
}

// What the import entry asks of a library, checked without running it.
DWORD CheckOrdinalOne(const char* path) {
  latchkit::OwnedModule module(LoadLibraryExA(path, nullptr, DONT_RESOLVE_DLL_REFERENCES));
  if (!module) return GetLastError();
  bool found = false;
  if (!DetourEnumerateExports(module.get(), &found, NoteOrdinalOne)) return GetLastError();
  return found ? NO_ERROR : ERROR_INVALID_ORDINAL;
}

uint64_t RoundToGranularity(uint64_t va) {
  return (va + kAllocationGranularity - 1) / kAllocationGranularity * kAllocationGranularity;
}

// The block's place: above the image, since the import directory is an RVA
// from the image's base (so the block cannot lie below it), and within the
// 4 GB an RVA reaches (for a 32-bit child, below 4 GB); nearest first, on allocation-granularity boundaries. Free
// regions are tried, and so are reserved ones: wine reports the space it has not handed out above its low area (in a
// new process, from 0x40000000 up to ntdll) as reserved, yet allocates there, while on Windows asking to reserve inside
// another allocation's reservation only fails. A region is tried at its start and at doubling distances into it, so one
// part taken does not rule out the rest.
DWORD AllocateAbove(HANDLE process, uintptr_t imageBase, uintptr_t from, size_t size, uintptr_t* at) {
  uint64_t top = uint64_t{imageBase} + UINT32_MAX;
  if (sizeof(Pointer) == 4) top = std::min<uint64_t>(top, uint64_t{UINT32_MAX} + 1);
  uint64_t regionStart = from;
  while (regionStart + size <= top) {
    MEMORY_BASIC_INFORMATION info;
    if (VirtualQueryEx(process, At(static_cast<uintptr_t>(regionStart)), &info, sizeof(info)) == 0) break;
    const uint64_t regionEnd = reinterpret_cast<uintptr_t>(info.BaseAddress) + uint64_t{info.RegionSize};
    if (regionEnd <= regionStart) break;
    if (info.State == MEM_FREE || info.State == MEM_RESERVE) {
      const uint64_t first = RoundToGranularity(regionStart);
      for (uint64_t distance = 0; first + distance + size <= regionEnd && first + distance + size <= top;
           distance = distance == 0 ? kAllocationGranularity : distance * 2) {
        const uintptr_t candidate = static_cast<uintptr_t>(first + distance);
        if (VirtualAllocEx(process, At(candidate), size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE)) {
          *at = candidate;
          return NO_ERROR;
        }
      }
    }
    regionStart = regionEnd;
  }
  return ERROR_NOT_ENOUGH_MEMORY;
}

// The program's headers as mapped, with the directories this file rewrites.
struct ProgramImage {
  uintptr_t base = 0;
  Pe::NtHeaders nt = {};
  uintptr_t ntAt = 0;  // address of nt in the child
};

// Values from the image that the loader would still move, when the image lies
// away from the base its headers name (its fixups are not applied yet).
Pointer Final(const ProgramImage& image, Pointer va) {
  return va == 0 ? 0 : static_cast<Pointer>(va + (image.base - image.nt.OptionalHeader.ImageBase));
}

DWORD ReadOriginals(HANDLE process, const ProgramImage& image, latchkit::OwnedArray<IMAGE_IMPORT_DESCRIPTOR>* out,
                    size_t* count) {
  *count = 0;
  const IMAGE_DATA_DIRECTORY dir = image.nt.OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  if (dir.VirtualAddress == 0) return NO_ERROR;
  size_t capacity = dir.Size / sizeof(IMAGE_IMPORT_DESCRIPTOR) + 1;
  if (capacity > kMaxDescriptors) capacity = kMaxDescriptors;
  out->Reset(new (std::nothrow) IMAGE_IMPORT_DESCRIPTOR[capacity]);
  if (!*out) return ERROR_NOT_ENOUGH_MEMORY;
  IMAGE_IMPORT_DESCRIPTOR* list = out->get();
  size_t n = 0;
  for (; n < capacity; ++n) {
    const uintptr_t at = image.base + dir.VirtualAddress + n * sizeof(IMAGE_IMPORT_DESCRIPTOR);
    if (ReadChild(process, at, &list[n], sizeof(list[n])) != NO_ERROR) return ERROR_BAD_EXE_FORMAT;
    if (list[n].Name == 0 && list[n].FirstThunk == 0) break;
  }
  *count = n;
  return NO_ERROR;
}

DWORD ReadTls(HANDLE process, const ProgramImage& image, latchkit::ChildImportInput<Pe>* in, Pointer* callbacks) {
  const IMAGE_DATA_DIRECTORY dir = image.nt.OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_TLS];
  if (dir.VirtualAddress == 0) return NO_ERROR;
  Pe::TlsDirectory tls;
  if (ReadChild(process, image.base + dir.VirtualAddress, &tls, sizeof(tls)) != NO_ERROR) return ERROR_BAD_EXE_FORMAT;
  tls.StartAddressOfRawData = Final(image, tls.StartAddressOfRawData);
  tls.EndAddressOfRawData = Final(image, tls.EndAddressOfRawData);
  tls.AddressOfIndex = Final(image, tls.AddressOfIndex);
  tls.AddressOfCallBacks = Final(image, tls.AddressOfCallBacks);
  in->hasTls = true;
  in->tls = tls;
  in->callbacks = callbacks;
  for (uintptr_t at = tls.AddressOfCallBacks; at != 0 && in->callbackCount < kMaxTlsCallbacks; at += sizeof(Pointer)) {
    Pointer callback = 0;
    if (ReadChild(process, at, &callback, sizeof(callback)) != NO_ERROR) return ERROR_BAD_EXE_FORMAT;
    if (callback == 0) return NO_ERROR;
    callbacks[in->callbackCount++] = Final(image, callback);
  }
  return in->callbackCount < kMaxTlsCallbacks ? NO_ERROR : ERROR_BAD_EXE_FORMAT;
}

// A managed image marked IL-only may have its import table passed over in
// favour of the runtime's; without the flag the loader processes it as it does
// any image's. Only the copy in memory changes.
DWORD ClearIlOnly(HANDLE process, const ProgramImage& image) {
  const IMAGE_DATA_DIRECTORY dir = image.nt.OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_COM_DESCRIPTOR];
  if (dir.VirtualAddress == 0 || dir.Size < sizeof(IMAGE_COR20_HEADER)) return NO_ERROR;
  const uintptr_t flagsAt = image.base + dir.VirtualAddress + offsetof(IMAGE_COR20_HEADER, Flags);
  DWORD flags = 0;
  if (ReadChild(process, flagsAt, &flags, sizeof(flags)) != NO_ERROR) return ERROR_BAD_EXE_FORMAT;
  if (!(flags & COMIMAGE_FLAGS_ILONLY)) return NO_ERROR;
  flags &= ~static_cast<DWORD>(COMIMAGE_FLAGS_ILONLY);
  return PatchChild(process, flagsAt, &flags, sizeof(flags));
}

// The loader's verdict on a process that ended before the gate, as a Win32 code.
DWORD EndedBeforeGate(HANDLE process) {
  DWORD code = 0;
  if (GetExitCodeProcess(process, &code) && code == static_cast<DWORD>(STATUS_DLL_INIT_FAILED))
    return ERROR_DLL_INIT_FAILED;
  return ERROR_PROCESS_ABORTED;
}

// Steps 2 to 4 above for a created, suspended child. On failure the caller ends it.
DWORD InjectLibraries(const PROCESS_INFORMATION& pi, const ImageFileHeaders* program, const FullPath* libraries,
                      size_t libraryCount, bool leaveSuspended) {
  HANDLE process = pi.hProcess;
  ProgramImage image;
  latchkit::PeHeaders headers;
  if (DWORD error = latchkit::FindRemoteProgram(process, program, &image.base, &headers); error != NO_ERROR)
    return error;
  image.ntAt = image.base + headers.ntOffset;
  if (ReadChild(process, image.ntAt, &image.nt, sizeof(image.nt)) != NO_ERROR) return ERROR_BAD_EXE_FORMAT;
  // The TLS entry is the last one the way in needs. Entries past the count are
  // absent: the bytes there are the section table.
  const DWORD directoryCount = image.nt.OptionalHeader.NumberOfRvaAndSizes;
  if (directoryCount <= IMAGE_DIRECTORY_ENTRY_TLS) return ERROR_BAD_EXE_FORMAT;
  for (DWORD i = directoryCount; i < IMAGE_NUMBEROF_DIRECTORY_ENTRIES; ++i)
    image.nt.OptionalHeader.DataDirectory[i] = {};

  latchkit::ChildImportInput<Pe> in;
  in.imageBase = image.base;
  for (size_t i = 0; i < libraryCount; ++i) in.libraries[i] = libraries[i].text.get();
  in.libraryCount = libraryCount;
  latchkit::OwnedArray<IMAGE_IMPORT_DESCRIPTOR> originals;
  if (DWORD error = ReadOriginals(process, image, &originals, &in.originalCount); error != NO_ERROR) return error;
  in.originals = originals.get();
  latchkit::OwnedArray<Pointer> callbacks(new (std::nothrow) Pointer[kMaxTlsCallbacks]);
  if (!callbacks) return ERROR_NOT_ENOUGH_MEMORY;
  if (DWORD error = ReadTls(process, image, &in, callbacks.get()); error != NO_ERROR) return error;

  // The gate's handles: made here, copied into the child, closed there by the gate.
  OwnedHandle ready(CreateEventA(nullptr, FALSE, FALSE, nullptr));
  OwnedHandle go(CreateEventA(nullptr, TRUE, FALSE, nullptr));
  if (!ready || !go) return GetLastError();
  HANDLE childReady = nullptr, childGo = nullptr, childCreator = nullptr;
  if (!DuplicateHandle(GetCurrentProcess(), ready.get(), process, &childReady, EVENT_MODIFY_STATE, FALSE, 0) ||
      !DuplicateHandle(GetCurrentProcess(), go.get(), process, &childGo, SYNCHRONIZE, FALSE, 0) ||
      !DuplicateHandle(GetCurrentProcess(), GetCurrentProcess(), process, &childCreator, SYNCHRONIZE, FALSE, 0))
    return GetLastError();
  in.readyEvent = static_cast<Pointer>(reinterpret_cast<uintptr_t>(childReady));
  in.goEvent = static_cast<Pointer>(reinterpret_cast<uintptr_t>(childGo));
  in.creatorProcess = static_cast<Pointer>(reinterpret_cast<uintptr_t>(childCreator));

  const size_t size = latchkit::ChildImportBlockSize(in);
  uintptr_t blockVa = 0;
  if (DWORD error =
          AllocateAbove(process, image.base, image.base + image.nt.OptionalHeader.SizeOfImage, size, &blockVa);
      error != NO_ERROR)
    return error;
  in.blockVa = blockVa;
  latchkit::ChildImportBlock block;
  if (DWORD error = latchkit::BuildChildImportBlock(in, &block); error != NO_ERROR) return error;
  if (DWORD error = WriteChild(process, in.blockVa, block.bytes.get(), block.size); error != NO_ERROR) return error;
  DWORD old = 0;
  if (!VirtualProtectEx(process, At(in.blockVa), latchkit::kGateCodeSize, PAGE_EXECUTE_READ, &old))
    return GetLastError();
  FlushInstructionCache(process, At(in.blockVa), latchkit::kGateCodeSize);

  IMAGE_DATA_DIRECTORY directories[IMAGE_NUMBEROF_DIRECTORY_ENTRIES];
  std::memcpy(directories, image.nt.OptionalHeader.DataDirectory, sizeof(directories));
  directories[IMAGE_DIRECTORY_ENTRY_IMPORT] = block.imports;
  directories[IMAGE_DIRECTORY_ENTRY_TLS] = block.tls;
  directories[IMAGE_DIRECTORY_ENTRY_BOUND_IMPORT] = {};
  // Up to the bound-import entry, or the count when that ends first (then
  // there are no bound imports to clear).
  const uintptr_t directoriesAt = image.ntAt + offsetof(Pe::NtHeaders, OptionalHeader.DataDirectory);
  const size_t directoriesSize =
      sizeof(IMAGE_DATA_DIRECTORY) * std::min<DWORD>(directoryCount, IMAGE_DIRECTORY_ENTRY_BOUND_IMPORT + 1);
  if (DWORD error = PatchChild(process, directoriesAt, directories, directoriesSize); error != NO_ERROR) return error;
  if (DWORD error = ClearIlOnly(process, image); error != NO_ERROR) return error;

  if (ResumeThread(pi.hThread) == static_cast<DWORD>(-1)) return GetLastError();
  const HANDLE waits[] = {ready.get(), process};
  switch (WaitForMultipleObjects(2, waits, FALSE, kGateTimeoutMs)) {
    case WAIT_OBJECT_0:
      break;
    case WAIT_OBJECT_0 + 1:
      return EndedBeforeGate(process);
    case WAIT_TIMEOUT:
      return ERROR_TIMEOUT;
    default:
      return GetLastError();
  }
  if (leaveSuspended) {
    if (SuspendThread(pi.hThread) == static_cast<DWORD>(-1)) return GetLastError();
    // SuspendThread only asks; reading the context waits until the thread has stopped.
    CONTEXT context = {};
    context.ContextFlags = CONTEXT_CONTROL;
    GetThreadContext(pi.hThread, &context);
  }
  if (!SetEvent(go.get())) return GetLastError();
  return NO_ERROR;
}

// Both entries: the checks, the creation through create (which adds
// CREATE_SUSPENDED itself) and the injection.
template <typename Char, typename Create>
BOOL CreateWithLibraries(const Char* applicationName, DWORD creationFlags, LPVOID startupInfo,
                         LPPROCESS_INFORMATION processInformation, const Char* detouredDll, const Char* dll,
                         Create create) {
  if (startupInfo == nullptr || processInformation == nullptr ||
      (creationFlags & (DEBUG_PROCESS | DEBUG_ONLY_THIS_PROCESS)) != 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::memset(processInformation, 0, sizeof(*processInformation));

  FullPath libraries[latchkit::kMaxLibraries];
  size_t libraryCount = 0;
  latchkit::OwnedObject<ImageFileHeaders> owned(new (std::nothrow) ImageFileHeaders);
  if (!owned) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
  ImageFileHeaders* file = owned.get();
  for (const Char* path : {detouredDll, dll}) {
    if (path == nullptr) continue;
    FullPath& full = libraries[libraryCount++];
    DWORD error = full.Resolve(path);
    if (error == NO_ERROR) error = latchkit::ReadImageFile(full.text.get(), ImageKind::kLibrary, file);
    if (error == NO_ERROR) error = CheckOrdinalOne(full.text.get());
    if (error != NO_ERROR) {
      SetLastError(error);
      return FALSE;
    }
  }
  // Without an application name the system finds the program from the command
  // line; its image is then checked once it is mapped.
  const ImageFileHeaders* program = nullptr;
  if (applicationName != nullptr) {
    if (DWORD error = latchkit::ReadImageFile(applicationName, ImageKind::kProgram, file); error != NO_ERROR) {
      SetLastError(error);
      return FALSE;
    }
    program = file;
  }

  if (!create(creationFlags | CREATE_SUSPENDED)) {
    const DWORD error = GetLastError();
    std::memset(processInformation, 0, sizeof(*processInformation));
    SetLastError(error);
    return FALSE;
  }
  const bool leaveSuspended = (creationFlags & CREATE_SUSPENDED) != 0;
  if (libraryCount == 0) {
    if (!leaveSuspended && ResumeThread(processInformation->hThread) == static_cast<DWORD>(-1))
      return AbandonChild(processInformation, GetLastError());
    return TRUE;
  }
  if (DWORD error = InjectLibraries(*processInformation, program, libraries, libraryCount, leaveSuspended);
      error != NO_ERROR)
    return AbandonChild(processInformation, error);
  SetLastError(NO_ERROR);
  return TRUE;
}

}  // namespace

// The libraries are loaded (their DllMain has run) when this returns, also with
// CREATE_SUSPENDED, where the main thread then waits before the program's
// first TLS callback; a library that fails to load fails the call
// (ERROR_DLL_INIT_FAILED when its DllMain refused, ERROR_INVALID_ORDINAL when
// it lacks ordinal 1, ERROR_PROCESS_ABORTED when the loader ended the process
// for another reason) and ends the process. So does a program whose header
// has no TLS entry (fewer than 10 data directories: ERROR_BAD_EXE_FORMAT) or
// no address space left above its image for the new import directory
// (ERROR_NOT_ENOUGH_MEMORY). A program or library of the other shape (a 32-bit
// one for Latchkit64.dll, a 64-bit one for Latchkit.dll) is refused with
// ERROR_BAD_EXE_FORMAT before anything is created. A null library path is skipped;
// relative ones are made full against this process's current directory, not
// the child's. DEBUG_PROCESS is refused (ERROR_INVALID_PARAMETER): the caller
// could not answer debug events while this call waits for the child.
LATCHKIT_API BOOL WINAPI DetourCreateProcessWithDllA(LPCSTR applicationName, LPSTR commandLine,
                                                     LPSECURITY_ATTRIBUTES processAttributes,
                                                     LPSECURITY_ATTRIBUTES threadAttributes, BOOL inheritHandles,
                                                     DWORD creationFlags, LPVOID environment, LPCSTR currentDirectory,
                                                     LPSTARTUPINFOA startupInfo,
                                                     LPPROCESS_INFORMATION processInformation, LPCSTR detouredDll,
                                                     LPCSTR dll, LatchkitCreateProcessA createProcess) {
  const LatchkitCreateProcessA create = createProcess != nullptr ? createProcess : CreateProcessA;
  return CreateWithLibraries(
      applicationName, creationFlags, startupInfo, processInformation, detouredDll, dll, [&](DWORD flags) {
        return create(applicationName, commandLine, processAttributes, threadAttributes, inheritHandles, flags,
                      environment, currentDirectory, startupInfo, processInformation);
      });
}

LATCHKIT_API BOOL WINAPI DetourCreateProcessWithDllW(LPCWSTR applicationName, LPWSTR commandLine,
                                                     LPSECURITY_ATTRIBUTES processAttributes,
                                                     LPSECURITY_ATTRIBUTES threadAttributes, BOOL inheritHandles,
                                                     DWORD creationFlags, LPVOID environment, LPCWSTR currentDirectory,
                                                     LPSTARTUPINFOW startupInfo,
                                                     LPPROCESS_INFORMATION processInformation, LPCWSTR detouredDll,
                                                     LPCWSTR dll, LatchkitCreateProcessW createProcess) {
  const LatchkitCreateProcessW create = createProcess != nullptr ? createProcess : CreateProcessW;
  return CreateWithLibraries(
      applicationName, creationFlags, startupInfo, processInformation, detouredDll, dll, [&](DWORD flags) {
        return create(applicationName, commandLine, processAttributes, threadAttributes, inheritHandles, flags,
                      environment, currentDirectory, startupInfo, processInformation);
      });
}
