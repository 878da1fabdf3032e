#include "dispatch64.h"

#include <tlhelp32.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "api_scan.h"
#include "console_text.h"
#include "game_command_line.h"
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
  // Only a launcher seen to end, with its exit code read, ends this one.
  DWORD code = 0;
  if (WaitForSingleObject(parent, INFINITE) != WAIT_OBJECT_0 || !GetExitCodeProcess(parent, &code)) {
    CloseHandle(parent);
    return 0;
  }
  // Ended at once, as the 32-bit launcher was: no library's teardown runs,
  // and the start's guard ends a game that has not run yet.
  TerminateProcess(GetCurrentProcess(), code);
  return 0;
}

// The id of the process that created this one; 0 when it cannot be read.
DWORD ParentProcessId() {
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return 0;
  const DWORD self = GetCurrentProcessId();
  DWORD parent = 0;
  PROCESSENTRY32 entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32First(snapshot, &entry); more; more = Process32Next(snapshot, &entry)) {
    if (entry.th32ProcessID == self) {
      parent = entry.th32ParentProcessID;
      break;
    }
  }
  CloseHandle(snapshot);
  return parent;
}

// The decimal handle value text holds, digits only; false for anything else.
bool ReadHandleValue(const char* text, uintptr_t& value) {
  value = 0;
  if (*text == '\0') return false;
  for (; *text != '\0'; ++text) {
    if (*text < '0' || *text > '9') return false;
    const uintptr_t digit = static_cast<uintptr_t>(*text - '0');
    if (value > (UINTPTR_MAX - digit) / 10) return false;
    value = value * 10 + digit;
  }
  return value != 0;
}

// Beside launcherPath, where the loader looks first for what Pacemark64.exe
// imports; else against the current directory, where it looks last.
bool FormLatchkit64Path(const std::wstring& launcherPath, std::wstring& path) {
  const size_t separator = launcherPath.find_last_of(L'\\');
  path = launcherPath.substr(0, separator == std::wstring::npos ? 0 : separator + 1) + Widen(kLatchkit64File);
  if (GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES) return true;
  const DWORD needed = GetFullPathNameW(Widen(kLatchkit64File).c_str(), 0, nullptr, nullptr);
  if (needed == 0) return false;
  path.assign(needed, L'\0');
  const DWORD length = GetFullPathNameW(Widen(kLatchkit64File).c_str(), needed, path.data(), nullptr);
  if (length == 0 || length >= needed) return false;
  path.resize(length);
  return true;
}

}  // namespace

DWORD X64ImageProblem(const char* path) { return X64ImageProblem(Widen(path)); }

DWORD X64ImageProblem(const std::wstring& path) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return GetLastError();
  LARGE_INTEGER size{};
  // The headers of every image the linkers make lie in the first page.
  unsigned char bytes[4096];
  DWORD read = 0;
  const bool readable = GetFileSizeEx(file, &size) && ReadFile(file, bytes, sizeof bytes, &read, nullptr);
  CloseHandle(file);
  if (!readable) return ERROR_BAD_EXE_FORMAT;
  if (ImageMachine(bytes, read) != IMAGE_FILE_MACHINE_AMD64) return ERROR_BAD_EXE_FORMAT;
  const uint64_t fileHeader = ReadUint32(bytes + kNewHeaderOffsetAt) + 4ull;
  if (fileHeader + 20 > read) return ERROR_BAD_EXE_FORMAT;
  const unsigned sections = bytes[fileHeader + 2] | bytes[fileHeader + 3] << 8;
  const unsigned optionalSize = bytes[fileHeader + 16] | bytes[fileHeader + 17] << 8;
  const uint64_t optional = fileHeader + 20;
  const uint64_t table = optional + optionalSize;
  if (optionalSize < 2 || table + sections * 40ull > read) return ERROR_BAD_EXE_FORMAT;
  if ((bytes[optional] | bytes[optional + 1] << 8) != 0x20B) return ERROR_BAD_EXE_FORMAT;
  // Cut short: a section's bytes lie past the file's end.
  for (unsigned i = 0; i < sections; ++i) {
    const unsigned char* section = bytes + table + i * 40ull;
    const uint64_t rawSize = ReadUint32(section + 16);
    const uint64_t rawOffset = ReadUint32(section + 20);
    if (rawSize != 0 && rawOffset + rawSize > static_cast<uint64_t>(size.QuadPart)) return ERROR_BAD_EXE_FORMAT;
  }
  return 0;
}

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
  const std::vector<std::wstring>& given = arguments.wide;
  if (options.gameArgIndex <= 0 || static_cast<size_t>(options.gameArgIndex) >= given.size()) return false;
  // The launcher's own search (LaunchGame): the same call finds the same file.
  std::wstring gameFullPath;
  size_t gameFilePart = 0;
  if (!FindGame(given[options.gameArgIndex], gameFullPath, gameFilePart)) return false;
  // On a 32-bit Windows the game fails to start as it always has.
  if (FileImageMachine(gameFullPath) != IMAGE_FILE_MACHINE_AMD64 || !SystemRuns64BitPrograms()) return false;

  std::wstring launcherPath;
  if (!FormLauncher64Path(launcherPath)) {
    Print("Pacemark.exe: Could not create game process\n");
    exitCode = kExitGameStart;
    return true;
  }
  // The 64-bit set as Pacemark.exe's own: a file missing, cut short or of
  // another machine is named as a hook library (9003) or Latchkit.dll (9005)
  // that cannot be mapped is; only an x86-64 image is started, so a copy of
  // this launcher under that name never starts itself again.
  const std::string gameUtf8 = Utf8(gameFullPath);
  const int32_t rendererIndex =
      options.rendererIndex == kAutoRendererIndex ? RendererForGame(gameUtf8.c_str()) : options.rendererIndex;
  std::wstring latchkitPath;
  const bool haveLatchkitPath = FormLatchkit64Path(launcherPath, latchkitPath);
  const struct {
    const std::wstring* path;
    int exitCode;
  } files[] = {{&launcherPath, kExitRendererProbe}, {haveLatchkitPath ? &latchkitPath : nullptr, kExitLatchkitProbe}};
  for (const auto& file : files) {
    if (file.path == nullptr) {
      Print("Using %s Hook.\n", rendererTable[rendererIndex].displayName);
      Print("Pacemark.exe: Could not find Latchkit Dll (%s)\n", kLatchkit64File);
      exitCode = kExitLatchkitPath;
      return true;
    }
    const DWORD problem = X64ImageProblem(*file.path);
    if (problem != 0) {
      Print("Using %s Hook.\n", rendererTable[rendererIndex].displayName);
      Print("Pacemark.exe: LoadLibraryEx(%s) failed with error %d.\n", Utf8(*file.path).c_str(),
            static_cast<int>(problem));
      exitCode = file.exitCode;
      return true;
    }
  }
  // The game's own line, measured here as Pacemark64.exe would: too long, the
  // same refusal as for a 32-bit game. The raw tail as typed, in UTF-16.
  std::wstring gameCommandLine;
  if (!BuildGameCommandLine(gameFullPath, arguments, options.gameArgIndex, gameCommandLine)) {
    Print("Using %s Hook.\n", rendererTable[rendererIndex].displayName);
    Print("Starting: %s\n", gameUtf8.c_str());
    Print("Pacemark.exe: Game command line longer than %u characters\n", static_cast<unsigned>(kMaxGameCommandLine));
    exitCode = kExitGameStart;
    return true;
  }

  // The options as given and the game found; the game's own line, which may
  // be as long as a command line can be, goes in the environment, so that
  // the 64-bit start takes what a 32-bit one does.
  std::wstring commandLine = L"\"" + launcherPath + L"\"";
  for (int i = 1; i <= options.gameArgIndex; ++i) {
    commandLine += L' ';
    commandLine += i < options.gameArgIndex ? Widen(QuoteArgument(Utf8(given[i]))) : L"\"" + gameFullPath + L"\"";
  }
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
  SetEnvironmentVariableW(Widen(kGameCommandLineVariable).c_str(), gameCommandLine.c_str());
  // Same console, same standard handles: the player sees one launcher.
  STARTUPINFOW startupInfo;
  PROCESS_INFORMATION processInfo;
  std::memset(&startupInfo, 0, sizeof(startupInfo));
  std::memset(&processInfo, 0, sizeof(processInfo));
  startupInfo.cb = sizeof(startupInfo);
  const BOOL created = CreateProcessW(launcherPath.c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                      nullptr, &startupInfo, &processInfo);
  SetEnvironmentVariableA(kLauncherHandleVariable, nullptr);
  SetEnvironmentVariableA(kGameCommandLineVariable, nullptr);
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

bool FollowThe32BitLauncher(std::wstring& gameCommandLine) {
  char text[32];
  const DWORD length = GetEnvironmentVariableA(kLauncherHandleVariable, text, sizeof text);
  std::wstring handedLine(kMaxGameCommandLine + 1, L'\0');
  const DWORD lineLength = GetEnvironmentVariableW(Widen(kGameCommandLineVariable).c_str(), handedLine.data(),
                                                   static_cast<DWORD>(handedLine.size()));
  // Never passed on to the game (which inherits the environment), whatever they hold.
  SetEnvironmentVariableA(kLauncherHandleVariable, nullptr);
  SetEnvironmentVariableA(kGameCommandLineVariable, nullptr);
  uintptr_t value = 0;
  if (length == 0 || length >= sizeof text || !ReadHandleValue(text, value)) return false;
  // Trusted only once it is seen to be a handle of the process that started
  // this one; until then the handle it names is left as it is.
  const DWORD parentId = ParentProcessId();
  HANDLE inherited = reinterpret_cast<HANDLE>(value);
  HANDLE parent = nullptr;
  if (parentId == 0 || !DuplicateHandle(GetCurrentProcess(), inherited, GetCurrentProcess(), &parent,
                                        SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, 0))
    return false;
  if (GetProcessId(parent) != parentId) {
    CloseHandle(parent);
    return false;
  }
  // The inherited copy goes, so that the game does not inherit it.
  CloseHandle(inherited);
  HANDLE thread = CreateThread(nullptr, 0, FollowLauncher, parent, 0, nullptr);
  if (thread == nullptr) {
    CloseHandle(parent);
  } else {
    CloseHandle(thread);
  }
  if (lineLength == 0 || lineLength >= handedLine.size()) return false;
  handedLine.resize(lineLength);
  gameCommandLine = std::move(handedLine);
  return true;
}
