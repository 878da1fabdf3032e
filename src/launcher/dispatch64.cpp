#include "dispatch64.h"

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "api_scan.h"
#include "console_text.h"
#include "launch_game.h"
#include "renderer_names.h"
#include "wide_text.h"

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

// Full path of kLauncher64File in this program's own folder, whatever its
// length; false when the system gives none.
bool FormLauncher64Path(std::wstring& path) {
  std::wstring buffer(kPathBufferSize, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) return false;
    if (length < buffer.size()) {
      buffer.resize(length);
      break;
    }
    if (buffer.size() >= 32768) return false;
    buffer.resize(buffer.size() * 2);
  }
  const size_t separator = buffer.find_last_of(L'\\');
  buffer.resize(separator == std::wstring::npos ? 0 : separator + 1);
  path = buffer + Widen(kLauncher64File);
  return true;
}

__attribute__((format(printf, 1, 2))) void Print(const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list copy;
  va_copy(copy, args);
  const int length = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  if (length > 0) {
    std::string text(static_cast<size_t>(length), '\0');
    std::vsnprintf(text.data(), text.size() + 1, format, args);
    WriteStdout(text.c_str());
  }
  va_end(args);
}

// Program name split off as the C runtime does: up to the closing quote when
// it starts with one, else up to a blank.
template <typename Char>
const Char* TailAfterProgramName(const Char* commandLine) {
  const Char* p = commandLine;
  if (*p == '"') {
    ++p;
    while (*p != 0 && *p != '"') ++p;
    if (*p == '"') ++p;
  } else {
    while (*p != 0 && *p != ' ' && *p != '\t') ++p;
  }
  return p;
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

WORD FileImageMachine(const char* path) { return FileImageMachine(Widen(path)); }

WORD FileImageMachine(const std::wstring& path) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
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

const char* CommandLineTail(const char* commandLine) { return TailAfterProgramName(commandLine); }

const wchar_t* CommandLineTail(const wchar_t* commandLine) { return TailAfterProgramName(commandLine); }

bool RunIn64BitLauncher(const LaunchOptions& options, const LauncherArguments& arguments, int& exitCode) {
  if (options.gameArgIndex <= 0 || static_cast<size_t>(options.gameArgIndex) >= arguments.wide.size()) return false;
  // The launcher's own search (LaunchGame): the same call finds the same file.
  std::wstring gameFullPath;
  size_t gameFilePart = 0;
  if (!FindGame(arguments.wide[options.gameArgIndex], gameFullPath, gameFilePart)) return false;
  // On a 32-bit Windows the game fails to start as it always has.
  if (FileImageMachine(gameFullPath) != IMAGE_FILE_MACHINE_AMD64 || !SystemRuns64BitPrograms()) return false;

  std::wstring launcherPath;
  if (!FormLauncher64Path(launcherPath)) {
    Print("Pacemark.exe: Could not create game process\n");
    exitCode = kExitGameStart;
    return true;
  }
  // Missing, it is reported as a missing hook library is, naming the file.
  HMODULE mapped = LoadLibraryExW(launcherPath.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  if (mapped == nullptr) {
    const int error = static_cast<int>(GetLastError());
    // /r:AUTO reads the game's imports as the 64-bit launcher would have.
    const int32_t rendererIndex = options.rendererIndex == kAutoRendererIndex
                                      ? RendererForGame(Utf8(gameFullPath).c_str())
                                      : options.rendererIndex;
    Print("Using %s Hook.\n", rendererTable[rendererIndex].displayName);
    Print("Pacemark.exe: LoadLibraryEx(%s) failed with error %d.\n", Utf8(launcherPath).c_str(), error);
    exitCode = kExitRendererProbe;
    return true;
  }
  FreeLibrary(mapped);

  // The tail in UTF-16, as typed: the 64-bit launcher reads the same line.
  std::wstring commandLine = L"\"" + launcherPath + L"\"" + CommandLineTail(arguments.commandLine.c_str());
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
  STARTUPINFOW startupInfo;
  PROCESS_INFORMATION processInfo;
  std::memset(&startupInfo, 0, sizeof(startupInfo));
  std::memset(&processInfo, 0, sizeof(processInfo));
  startupInfo.cb = sizeof(startupInfo);
  const BOOL created = CreateProcessW(launcherPath.c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                      nullptr, &startupInfo, &processInfo);
  SetEnvironmentVariableA(kLauncherHandleVariable, nullptr);
  if (self != nullptr) CloseHandle(self);
  if (!created) {
    Print("Pacemark.exe: Could not create game process\n");
    exitCode = kExitGameStart;
    return true;
  }
  WaitForSingleObject(processInfo.hProcess, INFINITE);
  DWORD launcherExitCode = 0;
  const BOOL haveExitCode = GetExitCodeProcess(processInfo.hProcess, &launcherExitCode);
  const DWORD exitCodeError = GetLastError();
  CloseHandle(processInfo.hThread);
  CloseHandle(processInfo.hProcess);
  if (!haveExitCode) {
    Print("Pacemark.exe: GetExitCodeProcess failed: %d\n", static_cast<int>(exitCodeError));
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
