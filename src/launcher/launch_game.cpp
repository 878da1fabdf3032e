#include "launch_game.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "console_text.h"
#include "game_command_line.h"
#include "key_wait.h"
#include "latchkit.h"
#include "pace_watch.h"
#include "renderer_names.h"
#include "start_guard.h"
#include "start_steps.h"
#include "wide_text.h"

namespace {

// Game start flags: suspended until both libraries are in place; the game
// gets the default error mode rather than the launcher's.
constexpr DWORD kGameCreationFlags = CREATE_SUSPENDED | CREATE_DEFAULT_ERROR_MODE;
static_assert(kGameCreationFlags == 0x4000004);

// The guard of the start under way; Latchkit's creation call takes no context.
StartGuard* creationGuard = nullptr;

// The platform's own creation, with the game added to the guard while it is
// still suspended (Latchkit asks for CREATE_SUSPENDED whatever the caller
// does), where the launcher could not join the guard itself.
BOOL WINAPI CreateGuardedProcess(LPCWSTR applicationName, LPWSTR commandLine, LPSECURITY_ATTRIBUTES processAttributes,
                                 LPSECURITY_ATTRIBUTES threadAttributes, BOOL inheritHandles, DWORD creationFlags,
                                 LPVOID environment, LPCWSTR currentDirectory, LPSTARTUPINFOW startupInfo,
                                 LPPROCESS_INFORMATION processInformation) {
  if (!CreateProcessW(applicationName, commandLine, processAttributes, threadAttributes, inheritHandles, creationFlags,
                      environment, currentDirectory, startupInfo, processInformation))
    return FALSE;
  // Unguarded when that fails too: the game then starts as it always has.
  if (creationGuard != nullptr) creationGuard->Enlist(processInformation->hProcess);
  StartStep("created");
  return TRUE;
}

// Full path of file against the current directory; false when the call
// fails. Any length the system gives is kept whole.
bool FormFullPath(const wchar_t* file, std::wstring& fullPath) {
  DWORD size = kPathBufferSize;
  for (int attempt = 0; attempt < 3; ++attempt) {
    std::wstring buffer(size, L'\0');
    const DWORD length = GetFullPathNameW(file, size, buffer.data(), nullptr);
    if (length == 0) return false;
    if (length < size) {
      buffer.resize(length);
      fullPath = std::move(buffer);
      return true;
    }
    size = length;
  }
  return false;
}

// The folder the game runs in: the found path up to the separator before its
// file part. A drive root keeps its separator, since "C:" alone names the
// drive's current directory rather than its root.
std::wstring FormWorkingDirectory(const std::wstring& fullPath, size_t filePart) {
  size_t length = filePart > 0 && filePart != std::wstring::npos ? filePart - 1 : 0;
  if (length == 2 && fullPath[1] == L':') length = 3;
  return fullPath.substr(0, length);
}

// Sends the settings through the hook library's shared record. Loading the
// library resets that record to its defaults, so every setting is sent again.
void HandOffSettings(const std::wstring& libraryPath, const LaunchOptions& options) {
  HMODULE library = LoadLibraryW(libraryPath.c_str());
  if (library == nullptr) return;
  FARPROC entry = GetProcAddress(library, kTimerEventName);
  if (entry != nullptr) {
    // Through void(*)() so that GCC accepts the cast from FARPROC.
    auto timerEvent = reinterpret_cast<TimerEventFunction>(reinterpret_cast<void (*)()>(entry));
    timerEvent(CMD_SET_RATE, options.frameRate);
    if (options.logOn) timerEvent(CMD_LOG_OPEN, 0);
    if (!options.displayOn) timerEvent(CMD_DISPLAY_OFF, 0);
    // After the whole rate, which it replaces; it implies precise pacing.
    if (options.capMilliFps != 0) timerEvent(CMD_SET_CAP, options.capMilliFps);
    // Only when asked for: without /p:ON or /c: the library sees the same commands as ever.
    if (options.preciseOn || options.capMilliFps != 0) timerEvent(CMD_PRECISE_ON, 0);
  }
  FreeLibrary(library);
}

// Until the game ends. Once it has run kNothingPacedMs with a window of its
// own and the library has seen none of its frames (a game of another API
// than the library's, running uncapped), one line says so and names
// /r:AUTO; not when the universal library is the one loaded.
void WaitForGame(const PROCESS_INFORMATION& game, const std::wstring& libraryPath, bool universal) {
  if (!universal) {
    const PaceWatch watch(libraryPath.c_str());
    const DWORD start = GetTickCount();
    while (WaitForSingleObject(game.hProcess, kPaceWatchStepMs) == WAIT_TIMEOUT) {
      if (GetTickCount() - start < kNothingPacedMs) continue;
      if (watch.FramesSeen()) break;
      if (!ProcessHasWindow(game.dwProcessId)) continue;
      Print("Pacemark.exe: No frame of the game was paced in %u seconds; if it runs uncapped, try /r:AUTO\n",
            static_cast<unsigned>(kNothingPacedMs / 1000));
      break;
    }
  }
  WaitForSingleObject(game.hProcess, INFINITE);
}

}  // namespace

BOOL CALLBACK ExportProbeCallback(PVOID context, ULONG ordinal, LPCSTR /*name*/, PVOID /*code*/) {
  if (ordinal == kExportCallbackOrdinal) *static_cast<BOOL*>(context) = TRUE;
  return TRUE;
}

bool FindGame(const std::wstring& gamePath, std::wstring& fullPath, size_t& filePart) {
  DWORD size = kPathBufferSize;
  for (int attempt = 0; attempt < 3; ++attempt) {
    std::wstring buffer(size, L'\0');
    wchar_t* file = nullptr;
    const DWORD length = SearchPathW(nullptr, gamePath.c_str(), L".exe", size, buffer.data(), &file);
    if (length == 0) return false;
    if (length < size) {
      filePart = file != nullptr ? static_cast<size_t>(file - buffer.data()) : std::wstring::npos;
      buffer.resize(length);
      fullPath = std::move(buffer);
      return true;
    }
    size = length;
  }
  return false;
}

bool ProbeLibrary(const std::wstring& path) {
  // Mapped only: no entry point, no static initialisers, no imports, so the
  // hook library's shared record stays as it is.
  HMODULE module = LoadLibraryExW(path.c_str(), nullptr, DONT_RESOLVE_DLL_REFERENCES);
  if (module == nullptr) {
    const int error = static_cast<int>(GetLastError());
    Print("Pacemark.exe: LoadLibraryEx(%s) failed with error %d.\n", Utf8(path).c_str(), error);
    return false;
  }
  BOOL validFlag = FALSE;
  DetourEnumerateExports(module, &validFlag, ExportProbeCallback);
  FreeLibrary(module);
  return validFlag != FALSE;
}

int LaunchGame(const LaunchOptions& options, const LauncherArguments& arguments,
               const std::wstring* handedCommandLine) {
  const std::wstring& gamePath = arguments.wide[options.gameArgIndex];
  const RendererInfo& renderer = rendererTable[options.rendererIndex];
  Print("Using %s Hook.\n", renderer.displayName);

  std::wstring renderFullPath;
  if (!FormFullPath(Widen(renderer.libraryFile).c_str(), renderFullPath)) {
    Print("Pacemark.exe: Could not find Renderer Hook Dll (%s)\n", renderer.libraryFile);
    return kExitRendererPath;
  }
  if (!ProbeLibrary(renderFullPath)) return kExitRendererProbe;

  std::wstring hookFullPath;
  if (!FormFullPath(Widen(kLatchkitFile).c_str(), hookFullPath)) {
    Print("Pacemark.exe: Could not find Latchkit Dll (%s)\n", kLatchkitFile);
    return kExitLatchkitPath;
  }
  if (!ProbeLibrary(hookFullPath)) return kExitLatchkitProbe;

  STARTUPINFOW startupInfo;
  PROCESS_INFORMATION processInfo;
  std::memset(&startupInfo, 0, sizeof(startupInfo));
  std::memset(&processInfo, 0, sizeof(processInfo));
  startupInfo.cb = sizeof(startupInfo);
#ifndef _WIN64
  static_assert(sizeof(STARTUPINFOW) == 68);
#endif

  std::wstring gameFullPath;
  size_t gameFilePart = std::wstring::npos;
  if (!FindGame(gamePath, gameFullPath, gameFilePart)) {
    Print("Pacemark.exe: File not found: %s\n", Utf8(gamePath).c_str());
    return kExitGameStart;
  }
  Print("Starting: %s\n", Utf8(gameFullPath).c_str());

  // Everything after the game's path is the game's, passed on as typed.
  std::wstring gameCommandLine;
  if (handedCommandLine != nullptr && handedCommandLine->size() <= kMaxGameCommandLine) {
    gameCommandLine = *handedCommandLine;
  } else if (handedCommandLine != nullptr ||
             !BuildGameCommandLine(gameFullPath, arguments, options.gameArgIndex, gameCommandLine)) {
    Print("Pacemark.exe: Game command line longer than %u characters\n", static_cast<unsigned>(kMaxGameCommandLine));
    return kExitGameStart;
  }

  const std::wstring workingDirectory = FormWorkingDirectory(gameFullPath, gameFilePart);

  // Until the game runs, the launcher's end ends it too: a launcher killed
  // within the start leaves no game that never runs.
  StartGuard guard;
  guard.Arm();
  creationGuard = &guard;

  // An empty transaction around the creation: nothing is attached and the
  // only thread named is this one, which a commit never suspends, so the
  // commit patches nothing. It stays so that Latchkit.dll sees the calls,
  // in the order, that the launcher has always made. A failed creation
  // leaves it open; the launcher ends next.
  DetourTransactionBegin();
  DetourUpdateThread(GetCurrentThread());
  const BOOL created = DetourCreateProcessWithDllW(
      gameFullPath.c_str(), gameCommandLine.data(), nullptr, nullptr, TRUE, kGameCreationFlags, nullptr,
      workingDirectory.empty() ? nullptr : workingDirectory.c_str(), &startupInfo, &processInfo, hookFullPath.c_str(),
      renderFullPath.c_str(), CreateGuardedProcess);
  creationGuard = nullptr;
  if (!created) {
    Print("Pacemark.exe: Could not create game process\n");
    return kExitGameStart;
  }
  StartStep("injected");
  DetourTransactionCommit();
  // Resumed before the guard is lifted: a launcher that dies in between ends
  // a game that has barely begun rather than leave one that never runs.
  ResumeThread(processInfo.hThread);
  StartStep("resumed");
  guard.Lift(processInfo.hProcess);
  StartStep("running");

  Sleep(kHandOffDelayMs);
  HandOffSettings(renderFullPath, options);

  StartStep("waiting");
  WaitForGame(processInfo, renderFullPath, std::strcmp(renderer.optionKey, "AUTO") == 0);
  DWORD gameExitCode = 0;
  if (!WaitForExitCode(processInfo, gameExitCode)) return kExitGameExitCode;
  Print("\nPress a key to quit.\n");
  WaitForKeyPress(GetStdHandle(STD_INPUT_HANDLE));
  return static_cast<int>(gameExitCode);
}

bool WaitForExitCode(PROCESS_INFORMATION& process, DWORD& exitCode) {
  WaitForSingleObject(process.hProcess, INFINITE);
  const BOOL haveExitCode = GetExitCodeProcess(process.hProcess, &exitCode);
  const DWORD exitCodeError = GetLastError();
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  process.hThread = process.hProcess = nullptr;
  if (!haveExitCode) Print("Pacemark.exe: GetExitCodeProcess failed: %d\n", static_cast<int>(exitCodeError));
  return haveExitCode != FALSE;
}
