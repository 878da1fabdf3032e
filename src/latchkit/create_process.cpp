// DetourCreateProcessWithDllA. The libraries are brought in by the program's
// own main thread, from a stub that replaces the first bytes of the program's
// entry point while the process is suspended:
//  1. check every file, create the process suspended, find its program image
//     (the only image besides ntdll in a new process) with VirtualQueryEx;
//     refuse it if a base fixup that the loader has yet to apply touches the
//     bytes to be patched;
//  2. write the stub and its data into the child and patch the entry point
//     with a jump to it; resume;
//  3. once the stub reports that it has arrived (the static imports are loaded
//     by then), put the entry bytes back, find kernel32's functions in the
//     child by matching headers with our own copies, and let the stub load the
//     libraries with LoadLibraryA on the main thread;
//  4. read the outcome, suspend the thread again if the caller asked for that,
//     and let the stub jump to the entry point.
// Only documented calls; no thread context is changed (under wine
// SetThreadContext on a new suspended thread may have no effect). The stub's
// two pages stay in the child.
#include <cstring>
#include <initializer_list>
#include <new>

#include "latchkit.h"
#include "process_image.h"
#include "process_stub.h"

namespace {

using latchkit::ImageFileHeaders;
using latchkit::ImageKind;
using latchkit::LoaderStubData;

// Each step of the child's start-up (system loader to stub, then the libraries'
// own initialisation) gets this long before the creation is given up.
constexpr DWORD kStepTimeoutMs = 60000;
constexpr DWORD kPollMs = 1;
constexpr DWORD kTerminateWaitMs = 5000;
constexpr size_t kPage = 4096;

// A full path in a heap buffer, since the caller's may be relative or longer than MAX_PATH.
struct FullPath {
  char* text = nullptr;
  DWORD length = 0;
  FullPath() = default;
  FullPath(const FullPath&) = delete;
  FullPath& operator=(const FullPath&) = delete;
  ~FullPath() { delete[] text; }
  DWORD Resolve(const char* path) {
    const DWORD needed = GetFullPathNameA(path, 0, nullptr, nullptr);
    if (needed == 0) return GetLastError();
    text = new (std::nothrow) char[needed];
    if (text == nullptr) return ERROR_NOT_ENOUGH_MEMORY;
    length = GetFullPathNameA(path, needed, text, nullptr);
    if (length == 0) return GetLastError();
    if (length >= needed) return ERROR_FILENAME_EXCED_RANGE;
    return NO_ERROR;
  }
};

// Ends the child and clears *pi, so a failed call leaves nothing behind.
BOOL AbandonChild(PROCESS_INFORMATION* pi, DWORD error) {
  if (pi->hProcess != nullptr) {
    TerminateProcess(pi->hProcess, latchkit::kExitLibraryLoadFailed);
    WaitForSingleObject(pi->hProcess, kTerminateWaitMs);
    CloseHandle(pi->hProcess);
  }
  if (pi->hThread != nullptr) CloseHandle(pi->hThread);
  std::memset(pi, 0, sizeof(*pi));
  SetLastError(error);
  return FALSE;
}

DWORD WriteChild(HANDLE process, uint32_t at, const void* data, size_t size) {
  SIZE_T written = 0;
  if (!WriteProcessMemory(process, reinterpret_cast<LPVOID>(static_cast<uintptr_t>(at)), data, size, &written))
    return GetLastError();
  return written == size ? NO_ERROR : ERROR_PARTIAL_COPY;
}

// Writes over code that is mapped execute-read, restoring the protection after.
DWORD PatchChildCode(HANDLE process, uint32_t at, const void* data, size_t size) {
  LPVOID address = reinterpret_cast<LPVOID>(static_cast<uintptr_t>(at));
  DWORD old = 0;
  if (!VirtualProtectEx(process, address, size, PAGE_EXECUTE_READWRITE, &old)) return GetLastError();
  const DWORD error = WriteChild(process, at, data, size);
  DWORD ignored = 0;
  VirtualProtectEx(process, address, size, old, &ignored);
  FlushInstructionCache(process, address, size);
  return error;
}

DWORD WriteCommand(HANDLE process, uint32_t dataVa, uint32_t command) {
  return WriteChild(process, dataVa + offsetof(LoaderStubData, command), &command, sizeof(command));
}

// Polls the stub's state until it leaves `from`. ERROR_PROCESS_ABORTED when the
// child ended first, ERROR_TIMEOUT when it took too long.
DWORD WaitForStub(HANDLE process, uint32_t dataVa, uint32_t from, uint32_t* state) {
  const DWORD start = GetTickCount();
  for (;;) {
    SIZE_T got = 0;
    if (!ReadProcessMemory(process, reinterpret_cast<LPCVOID>(static_cast<uintptr_t>(dataVa)), state, sizeof(*state),
                           &got)) {
      const DWORD error = GetLastError();
      return WaitForSingleObject(process, 0) == WAIT_OBJECT_0 ? ERROR_PROCESS_ABORTED : error;
    }
    if (*state != from) return NO_ERROR;
    if (WaitForSingleObject(process, kPollMs) == WAIT_OBJECT_0) return ERROR_PROCESS_ABORTED;
    if (GetTickCount() - start > kStepTimeoutMs) return ERROR_TIMEOUT;
  }
}

// Where a function of this process lies in the child: the same offset in the
// same image, wherever the child has mapped that image.
DWORD RemoteFunction(HANDLE process, const char* name, uint32_t* at) {
  HMODULE kernel32 = GetModuleHandleA("kernel32.dll");
  FARPROC local = kernel32 ? GetProcAddress(kernel32, name) : nullptr;
  if (local == nullptr) return ERROR_PROC_NOT_FOUND;
  HMODULE owner = nullptr;
  // The export may be forwarded (to kernelbase or ntdll): look up the image that holds the code.
  if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                          reinterpret_cast<LPCSTR>(local), &owner))
    return GetLastError();
  uint32_t remoteBase = 0;
  if (DWORD error = latchkit::FindRemoteModule(process, owner, &remoteBase); error != NO_ERROR) return error;
  *at = remoteBase + static_cast<uint32_t>(reinterpret_cast<uintptr_t>(local) - reinterpret_cast<uintptr_t>(owner));
  return NO_ERROR;
}

// Steps 1 to 4 above for a created, suspended child. On failure the caller ends it.
DWORD InjectLibraries(const PROCESS_INFORMATION& pi, const ImageFileHeaders* program, const FullPath* libraries,
                      size_t libraryCount, bool leaveSuspended) {
  HANDLE process = pi.hProcess;
  uint32_t base = 0;
  latchkit::PeHeaders headers;
  if (DWORD error = latchkit::FindRemoteProgram(process, program, &base, &headers); error != NO_ERROR) return error;
  if (headers.entryPoint > headers.sizeOfImage || headers.sizeOfImage - headers.entryPoint < latchkit::kJumpSize)
    return ERROR_BAD_EXE_FORMAT;
  const uint32_t entry = base + headers.entryPoint;
  // A fixup the loader has yet to apply would land inside the jump, and the
  // bytes put back later would be the unfixed ones.
  bool pending = false;
  if (DWORD error =
          latchkit::PendingFixupInRange(process, base, headers, headers.entryPoint, latchkit::kJumpSize, &pending);
      error != NO_ERROR)
    return error;
  if (pending) return ERROR_NOT_SUPPORTED;

  // Code page, then the data page(s): the stub's record and the paths.
  size_t dataSize = sizeof(LoaderStubData);
  for (size_t i = 0; i < libraryCount; ++i) dataSize += libraries[i].length + 1;
  const size_t total = kPage + (dataSize + kPage - 1) / kPage * kPage;
  void* block = VirtualAllocEx(process, nullptr, total, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
  if (block == nullptr) return GetLastError();
  const uint32_t codeVa = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(block));
  const uint32_t dataVa = codeVa + kPage;

  uint8_t code[latchkit::kStubMaxCode];
  const size_t codeSize = latchkit::BuildLoaderStub(dataVa, libraryCount, code);
  if (codeSize == 0) return ERROR_INVALID_PARAMETER;
  if (DWORD error = WriteChild(process, codeVa, code, codeSize); error != NO_ERROR) return error;
  DWORD old = 0;
  if (!VirtualProtectEx(process, block, kPage, PAGE_EXECUTE_READ, &old)) return GetLastError();
  FlushInstructionCache(process, block, kPage);

  LoaderStubData data = {};
  data.entry = entry;
  uint32_t text = dataVa + sizeof(LoaderStubData);
  for (size_t i = 0; i < libraryCount; ++i) {
    data.paths[i] = text;
    if (DWORD error = WriteChild(process, text, libraries[i].text, libraries[i].length + 1); error != NO_ERROR)
      return error;
    text += libraries[i].length + 1;
  }
  if (DWORD error = WriteChild(process, dataVa, &data, sizeof(data)); error != NO_ERROR) return error;

  uint8_t original[latchkit::kJumpSize];
  SIZE_T got = 0;
  if (!ReadProcessMemory(process, reinterpret_cast<LPCVOID>(static_cast<uintptr_t>(entry)), original, sizeof(original),
                         &got) ||
      got != sizeof(original))
    return ERROR_BAD_EXE_FORMAT;
  uint8_t jump[latchkit::kJumpSize];
  latchkit::EncodeJump(entry, codeVa, jump);
  if (DWORD error = PatchChildCode(process, entry, jump, sizeof(jump)); error != NO_ERROR) return error;

  if (ResumeThread(pi.hThread) == static_cast<DWORD>(-1)) return GetLastError();
  uint32_t state = 0;
  if (DWORD error = WaitForStub(process, dataVa, latchkit::kStubStarted, &state); error != NO_ERROR) return error;
  if (state != latchkit::kStubReached) return ERROR_INVALID_DATA;
  // The thread now waits inside the stub, so the entry bytes can go back.
  if (DWORD error = PatchChildCode(process, entry, original, sizeof(original)); error != NO_ERROR) return error;

  const struct {
    const char* name;
    size_t offset;
  } functions[] = {
      {"LoadLibraryA", offsetof(LoaderStubData, loadLibraryA)},
      {"GetLastError", offsetof(LoaderStubData, getLastError)},
      {"Sleep", offsetof(LoaderStubData, sleep)},
      {"ExitProcess", offsetof(LoaderStubData, exitProcess)},
  };
  for (const auto& function : functions) {
    uint32_t at = 0;
    if (DWORD error = RemoteFunction(process, function.name, &at); error != NO_ERROR) return error;
    if (DWORD error = WriteChild(process, dataVa + function.offset, &at, sizeof(at)); error != NO_ERROR) return error;
  }
  if (DWORD error = WriteCommand(process, dataVa, latchkit::kStubLoad); error != NO_ERROR) return error;

  if (DWORD error = WaitForStub(process, dataVa, latchkit::kStubReached, &state); error != NO_ERROR) return error;
  if (state == latchkit::kStubFailed) {
    uint32_t reason = 0;
    if (!ReadProcessMemory(process,
                           reinterpret_cast<LPCVOID>(static_cast<uintptr_t>(dataVa + offsetof(LoaderStubData, error))),
                           &reason, sizeof(reason), &got))
      return GetLastError();
    return reason != NO_ERROR ? reason : ERROR_DLL_INIT_FAILED;
  }
  if (state != latchkit::kStubLoaded) return ERROR_INVALID_DATA;

  if (leaveSuspended) {
    if (SuspendThread(pi.hThread) == static_cast<DWORD>(-1)) return GetLastError();
    // SuspendThread only asks; reading the context waits until the thread has stopped.
    CONTEXT context = {};
    context.ContextFlags = CONTEXT_CONTROL;
    GetThreadContext(pi.hThread, &context);
  }
  return WriteCommand(process, dataVa, latchkit::kStubRun);
}

}  // namespace

// The libraries are loaded (their DllMain has run) when this returns, also with
// CREATE_SUSPENDED, where the main thread then waits just before the entry
// point; a library that fails to load fails the call with LoadLibraryA's error
// (e.g. ERROR_DLL_INIT_FAILED) and ends the process. A null library path is
// skipped; relative ones are made full against this process's current
// directory, not the child's. DEBUG_PROCESS is refused (ERROR_INVALID_PARAMETER):
// the caller could not answer debug events while this call waits for the child.
// A managed program is refused (ERROR_NOT_SUPPORTED): its entry point never runs.
LATCHKIT_API BOOL WINAPI DetourCreateProcessWithDllA(LPCSTR applicationName, LPSTR commandLine,
                                                     LPSECURITY_ATTRIBUTES processAttributes,
                                                     LPSECURITY_ATTRIBUTES threadAttributes, BOOL inheritHandles,
                                                     DWORD creationFlags, LPVOID environment, LPCSTR currentDirectory,
                                                     LPSTARTUPINFOA startupInfo,
                                                     LPPROCESS_INFORMATION processInformation, LPCSTR detouredDll,
                                                     LPCSTR dll, LatchkitCreateProcessA createProcess) {
  if (startupInfo == nullptr || processInformation == nullptr ||
      (creationFlags & (DEBUG_PROCESS | DEBUG_ONLY_THIS_PROCESS)) != 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::memset(processInformation, 0, sizeof(*processInformation));

  FullPath libraries[latchkit::kStubMaxLibraries];
  size_t libraryCount = 0;
  auto* file = new (std::nothrow) ImageFileHeaders;
  if (file == nullptr) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
  struct FreeFile {
    ImageFileHeaders* file;
    ~FreeFile() { delete file; }
  } freeFile{file};
  for (const char* path : {detouredDll, dll}) {
    if (path == nullptr) continue;
    FullPath& full = libraries[libraryCount++];
    DWORD error = full.Resolve(path);
    if (error == NO_ERROR) error = latchkit::ReadImageFile(full.text, ImageKind::kLibrary, file);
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

  LatchkitCreateProcessA create = createProcess != nullptr ? createProcess : CreateProcessA;
  if (!create(applicationName, commandLine, processAttributes, threadAttributes, inheritHandles,
              creationFlags | CREATE_SUSPENDED, environment, currentDirectory, startupInfo, processInformation)) {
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
