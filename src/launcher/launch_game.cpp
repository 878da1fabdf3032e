#include "launch_game.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "api_scan.h"
#include "console_text.h"
#include "game_command_line.h"
#include "key_wait.h"
#include "latchkit.h"
#include "renderer_names.h"
#include "start_guard.h"
#include "start_steps.h"

namespace {

// Game start flags: suspended until both libraries are in place; the game
// gets the default error mode rather than the launcher's.
constexpr DWORD kGameCreationFlags = CREATE_SUSPENDED | CREATE_DEFAULT_ERROR_MODE;
static_assert(kGameCreationFlags == 0x4000004);

// Every message of the launcher goes through here, written out at once, so
// that it reaches a pipe or console before anything else happens.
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

// The guard of the start under way; Latchkit's creation call takes no context.
StartGuard* creationGuard = nullptr;

// The platform's own creation, with the game added to the guard while it is
// still suspended (Latchkit asks for CREATE_SUSPENDED whatever the caller
// does), where the launcher could not join the guard itself.
BOOL WINAPI CreateGuardedProcess(LPCSTR applicationName, LPSTR commandLine, LPSECURITY_ATTRIBUTES processAttributes,
                                 LPSECURITY_ATTRIBUTES threadAttributes, BOOL inheritHandles, DWORD creationFlags,
                                 LPVOID environment, LPCSTR currentDirectory, LPSTARTUPINFOA startupInfo,
                                 LPPROCESS_INFORMATION processInformation) {
  if (!CreateProcessA(applicationName, commandLine, processAttributes, threadAttributes, inheritHandles, creationFlags,
                      environment, currentDirectory, startupInfo, processInformation))
    return FALSE;
  // Unguarded when that fails too: the game then starts as it always has.
  if (creationGuard != nullptr) creationGuard->Enlist(processInformation->hProcess);
  StartStep("created");
  return TRUE;
}

// Full path of file against the current directory into buffer; false when
// the call fails or the path would not fit.
bool FormFullPath(const char* file, char (&buffer)[kPathBufferSize]) {
  DWORD length = GetFullPathNameA(file, kPathBufferSize, buffer, nullptr);
  return length != 0 && length < kPathBufferSize;
}

// The folder the game runs in: the found path up to the separator before its
// file part. A drive root keeps its separator, since "C:" alone names the
// drive's current directory rather than its root.
void FormWorkingDirectory(const char* fullPath, const char* filePart, char (&buffer)[kPathBufferSize]) {
  size_t length = filePart != nullptr && filePart > fullPath ? static_cast<size_t>(filePart - fullPath - 1) : 0;
  if (length == 2 && fullPath[1] == ':') length = 3;
  std::memcpy(buffer, fullPath, length);
  buffer[length] = '\0';
}

// Sends the settings through the hook library's shared record. Loading the
// library resets that record to its defaults, so every setting is sent again.
void HandOffSettings(const char* libraryPath, const LaunchOptions& options) {
  HMODULE library = LoadLibraryA(libraryPath);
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

}  // namespace

BOOL CALLBACK ExportProbeCallback(PVOID context, ULONG ordinal, LPCSTR /*name*/, PVOID /*code*/) {
  if (ordinal == kExportCallbackOrdinal) *static_cast<BOOL*>(context) = TRUE;
  return TRUE;
}

bool ProbeLibrary(const char* path) {
  // Mapped only: no entry point, no static initialisers, no imports, so the
  // hook library's shared record stays as it is.
  HMODULE module = LoadLibraryExA(path, nullptr, DONT_RESOLVE_DLL_REFERENCES);
  if (module == nullptr) {
    Print("Pacemark.exe: LoadLibraryEx(%s) failed with error %d.\n", path, static_cast<int>(GetLastError()));
    return false;
  }
  BOOL validFlag = FALSE;
  DetourEnumerateExports(module, &validFlag, ExportProbeCallback);
  FreeLibrary(module);
  return validFlag != FALSE;
}

int LaunchGame(const LaunchOptions& options, int argumentCount, char* arguments[]) {
  const char* gamePath = arguments[options.gameArgIndex];
  const int32_t rendererIndex =
      options.rendererIndex == kAutoRendererIndex ? RendererForGame(gamePath) : options.rendererIndex;
  const RendererInfo& renderer = rendererTable[rendererIndex];
  Print("Using %s Hook.\n", renderer.displayName);

  char renderFullPath[kPathBufferSize];
  if (!FormFullPath(renderer.libraryFile, renderFullPath)) {
    Print("Pacemark.exe: Could not find Renderer Hook Dll (%s)\n", renderer.libraryFile);
    return kExitRendererPath;
  }
  if (!ProbeLibrary(renderFullPath)) return kExitRendererProbe;

  char hookFullPath[kPathBufferSize];
  if (!FormFullPath(kLatchkitFile, hookFullPath)) {
    Print("Pacemark.exe: Could not find Latchkit Dll (%s)\n", kLatchkitFile);
    return kExitLatchkitPath;
  }
  if (!ProbeLibrary(hookFullPath)) return kExitLatchkitProbe;

  STARTUPINFOA startupInfo;
  PROCESS_INFORMATION processInfo;
  std::memset(&startupInfo, 0, sizeof(startupInfo));
  std::memset(&processInfo, 0, sizeof(processInfo));
  startupInfo.cb = sizeof(startupInfo);
#ifndef _WIN64
  static_assert(sizeof(STARTUPINFOA) == 68);
#endif

  char gameFullPath[kPathBufferSize];
  char* gameFilePart = nullptr;
  DWORD found = SearchPathA(nullptr, gamePath, ".exe", kPathBufferSize, gameFullPath, &gameFilePart);
  if (found == 0 || found >= kPathBufferSize) {
    Print("Pacemark.exe: File not found: %s\n", gamePath);
    return kExitGameStart;
  }
  Print("Starting: %s\n", gameFullPath);

  // Everything after the game's path is the game's, passed on as given.
  std::string gameCommandLine;
  const int gameArgumentCount = argumentCount - options.gameArgIndex - 1;
  if (!BuildGameCommandLine(gameFullPath, gameArgumentCount, arguments + options.gameArgIndex + 1, gameCommandLine)) {
    Print("Pacemark.exe: Game command line longer than %u characters\n", static_cast<unsigned>(kMaxGameCommandLine));
    return kExitGameStart;
  }

  char workingDirectory[kPathBufferSize];
  FormWorkingDirectory(gameFullPath, gameFilePart, workingDirectory);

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
  const BOOL created =
      DetourCreateProcessWithDllA(gameFullPath, gameCommandLine.data(), nullptr, nullptr, TRUE, kGameCreationFlags,
                                  nullptr, workingDirectory[0] != '\0' ? workingDirectory : nullptr, &startupInfo,
                                  &processInfo, hookFullPath, renderFullPath, CreateGuardedProcess);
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
  WaitForSingleObject(processInfo.hProcess, INFINITE);
  DWORD gameExitCode = 0;
  const BOOL haveExitCode = GetExitCodeProcess(processInfo.hProcess, &gameExitCode);
  const DWORD exitCodeError = GetLastError();
  CloseHandle(processInfo.hThread);
  CloseHandle(processInfo.hProcess);
  if (!haveExitCode) {
    Print("Pacemark.exe: GetExitCodeProcess failed: %d\n", static_cast<int>(exitCodeError));
    return kExitGameExitCode;
  }
  Print("\nPress a key to quit.\n");
  WaitForKeyPress(GetStdHandle(STD_INPUT_HANDLE));
  return static_cast<int>(gameExitCode);
}
