#include "dispatch64.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "api_scan.h"
#include "console_text.h"
#include "launch_game.h"
#include "renderer_names.h"

namespace {

constexpr size_t kDosHeaderSize = 64;
constexpr size_t kNewHeaderOffsetAt = 0x3C;  // e_lfanew
constexpr size_t kSignatureAndMachine = 6;   // "PE\0\0", then the machine WORD

uint32_t ReadUint32(const unsigned char* bytes) {
  return bytes[0] | bytes[1] << 8 | bytes[2] << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

// True on a 64-bit Windows: a 32-bit program then runs under WOW64.
bool SystemRuns64BitPrograms() {
  BOOL wow64 = FALSE;
  return IsWow64Process(GetCurrentProcess(), &wow64) && wow64;
}

// Full path of kLauncher64File in this program's own folder; false when it
// does not fit.
bool FormLauncher64Path(char (&buffer)[kPathBufferSize]) {
  const DWORD length = GetModuleFileNameA(nullptr, buffer, kPathBufferSize);
  if (length == 0 || length >= kPathBufferSize) return false;
  char* filePart = std::strrchr(buffer, '\\');
  filePart = filePart != nullptr ? filePart + 1 : buffer;
  if (static_cast<size_t>(filePart - buffer) + sizeof kLauncher64File > kPathBufferSize) return false;
  std::memcpy(filePart, kLauncher64File, sizeof kLauncher64File);
  return true;
}

// The thread that ends this 64-bit launcher with the 32-bit one that started
// it; owns the handle it waits on.
DWORD WINAPI FollowLauncher(LPVOID parent) {
  WaitForSingleObject(parent, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(parent, &code);
  // Ended at once, as the 32-bit launcher was: no library's teardown runs,
  // and the start's guard ends a game that has not run yet.
  TerminateProcess(GetCurrentProcess(), code);
  return 0;
}

}  // namespace

WORD ImageMachine(const unsigned char* bytes, size_t size) {
  if (size < kDosHeaderSize || bytes[0] != 'M' || bytes[1] != 'Z') return 0;
  const uint32_t peOffset = ReadUint32(bytes + kNewHeaderOffsetAt);
  if (peOffset > size || size - peOffset < kSignatureAndMachine) return 0;
  const unsigned char* pe = bytes + peOffset;
  if (pe[0] != 'P' || pe[1] != 'E' || pe[2] != 0 || pe[3] != 0) return 0;
  return static_cast<WORD>(pe[4] | pe[5] << 8);
}

WORD FileImageMachine(const char* path) {
  HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 0;
  // The headers of every image the linkers make lie in the first page; a
  // file header further on is read where it is.
  unsigned char bytes[4096];
  DWORD read = 0;
  WORD machine = 0;
  if (ReadFile(file, bytes, sizeof bytes, &read, nullptr)) {
    machine = ImageMachine(bytes, read);
    const uint32_t peOffset = read >= kDosHeaderSize ? ReadUint32(bytes + kNewHeaderOffsetAt) : 0;
    unsigned char pe[kSignatureAndMachine];
    if (machine == 0 && bytes[0] == 'M' && bytes[1] == 'Z' && peOffset >= read &&
        SetFilePointer(file, static_cast<LONG>(peOffset), nullptr, FILE_BEGIN) == peOffset &&
        ReadFile(file, pe, sizeof pe, &read, nullptr) && read == sizeof pe && std::memcmp(pe, "PE\0\0", 4) == 0) {
      machine = static_cast<WORD>(pe[4] | pe[5] << 8);
    }
  }
  CloseHandle(file);
  return machine;
}

const char* CommandLineTail(const char* commandLine) {
  const char* p = commandLine;
  if (*p == '"') {
    ++p;
    while (*p != '\0' && *p != '"') ++p;
    if (*p == '"') ++p;
  } else {
    while (*p != '\0' && *p != ' ' && *p != '\t') ++p;
  }
  return p;
}

bool RunIn64BitLauncher(const LaunchOptions& options, char* arguments[], int& exitCode) {
  if (options.gameArgIndex <= 0 || arguments[options.gameArgIndex] == nullptr) return false;
  // The launcher's own search (LaunchGame): the same call finds the same file.
  char gameFullPath[kPathBufferSize];
  char* gameFilePart = nullptr;
  const DWORD found =
      SearchPathA(nullptr, arguments[options.gameArgIndex], ".exe", kPathBufferSize, gameFullPath, &gameFilePart);
  if (found == 0 || found >= kPathBufferSize) return false;
  // On a 32-bit Windows the game fails to start as it always has.
  if (FileImageMachine(gameFullPath) != IMAGE_FILE_MACHINE_AMD64 || !SystemRuns64BitPrograms()) return false;

  char launcherPath[kPathBufferSize];
  if (!FormLauncher64Path(launcherPath)) {
    Print("Pacemark.exe: Could not create game process\n");
    exitCode = kExitGameStart;
    return true;
  }
  // Missing, it is reported as a missing hook library is, naming the file.
  HMODULE mapped = LoadLibraryExA(launcherPath, nullptr, LOAD_LIBRARY_AS_DATAFILE);
  if (mapped == nullptr) {
    const int error = static_cast<int>(GetLastError());
    // /r:AUTO reads the game's imports as the 64-bit launcher would have.
    const int32_t rendererIndex =
        options.rendererIndex == kAutoRendererIndex ? RendererForGame(gameFullPath) : options.rendererIndex;
    Print("Using %s Hook.\n", rendererTable[rendererIndex].displayName);
    Print("Pacemark.exe: LoadLibraryEx(%s) failed with error %d.\n", launcherPath, error);
    exitCode = kExitRendererProbe;
    return true;
  }
  FreeLibrary(mapped);

  std::string commandLine = std::string("\"") + launcherPath + "\"" + CommandLineTail(GetCommandLineA());
  // An inheritable handle to this launcher, named in the environment, so
  // that the 64-bit one ends when this one is ended from outside (a starter
  // ends the launcher it started), as one launcher would.
  HANDLE self = nullptr;
  DuplicateHandle(GetCurrentProcess(), GetCurrentProcess(), GetCurrentProcess(), &self,
                  SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, TRUE, 0);
  char handleText[32];
  std::snprintf(handleText, sizeof handleText, "%llu",
                static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(self)));
  SetEnvironmentVariableA(kLauncherHandleVariable, self != nullptr ? handleText : nullptr);
  // Same console, same standard handles: the player sees one launcher.
  STARTUPINFOA startupInfo;
  PROCESS_INFORMATION processInfo;
  std::memset(&startupInfo, 0, sizeof(startupInfo));
  std::memset(&processInfo, 0, sizeof(processInfo));
  startupInfo.cb = sizeof(startupInfo);
  const BOOL created = CreateProcessA(launcherPath, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                                      &startupInfo, &processInfo);
  SetEnvironmentVariableA(kLauncherHandleVariable, nullptr);
  if (self != nullptr) CloseHandle(self);
  if (!created) {
    Print("Pacemark.exe: Could not create game process\n");
    exitCode = kExitGameStart;
    return true;
  }
  DWORD launcherExitCode = 0;
  if (!WaitForExitCode(processInfo, launcherExitCode)) {
    exitCode = kExitGameExitCode;
    return true;
  }
  exitCode = static_cast<int>(launcherExitCode);
  return true;
}

void FollowThe32BitLauncher() {
  char text[32];
  const DWORD length = GetEnvironmentVariableA(kLauncherHandleVariable, text, sizeof text);
  if (length == 0 || length >= sizeof text) return;
  // Not passed on to the game, which inherits the environment and handles.
  SetEnvironmentVariableA(kLauncherHandleVariable, nullptr);
  HANDLE inherited = reinterpret_cast<HANDLE>(static_cast<uintptr_t>(std::strtoull(text, nullptr, 10)));
  HANDLE parent = nullptr;
  const BOOL duplicated = DuplicateHandle(GetCurrentProcess(), inherited, GetCurrentProcess(), &parent, 0, FALSE,
                                          DUPLICATE_SAME_ACCESS | DUPLICATE_CLOSE_SOURCE);
  if (!duplicated || parent == nullptr) return;
  HANDLE thread = CreateThread(nullptr, 0, FollowLauncher, parent, 0, nullptr);
  if (thread == nullptr) {
    CloseHandle(parent);
    return;
  }
  CloseHandle(thread);
}
