#include "launch_game.h"

#include <cstdio>
#include <cstring>

#include "key_wait.h"
#include "latchkit.h"

namespace {

// Game start flags: suspended until both libraries are in place; the game
// gets the default error mode rather than the launcher's.
constexpr DWORD kGameCreationFlags = CREATE_SUSPENDED | CREATE_DEFAULT_ERROR_MODE;
static_assert(kGameCreationFlags == 0x4000004);

void Say(const char* format, const char* text) {
  std::printf(format, text);
  std::fflush(stdout);
}

// Ends the launcher on the spot; the message must reach a pipe first.
[[noreturn]] void EndProcess(UINT exitCode) {
  std::fflush(stdout);
  ExitProcess(exitCode);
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
    // Only when asked for: without /p:ON the library sees the same commands as ever.
    if (options.preciseOn) timerEvent(CMD_PRECISE_ON, 0);
  }
  FreeLibrary(library);
}

}  // namespace

BOOL CALLBACK ExportProbeCallback(PVOID context, ULONG ordinal, LPCSTR, PVOID) {
  if (ordinal == 1) *static_cast<BOOL*>(context) = TRUE;
  return TRUE;
}

bool ProbeLibrary(const char* path) {
  // Mapped only: no entry point, no static initialisers, no imports, so the
  // hook library's shared record stays as it is.
  HMODULE module = LoadLibraryExA(path, nullptr, DONT_RESOLVE_DLL_REFERENCES);
  if (module == nullptr) {
    std::printf("Pacemark.exe: LoadLibraryEx(%s) failed with error %d.\n", path, static_cast<int>(GetLastError()));
    std::fflush(stdout);
    return false;
  }
  BOOL validFlag = FALSE;
  DetourEnumerateExports(module, &validFlag, ExportProbeCallback);
  FreeLibrary(module);
  return validFlag != FALSE;
}

int LaunchGame(const LaunchOptions& options, char* arguments[]) {
  const RendererInfo& renderer = rendererTable[options.rendererIndex];
  Say("Using %s Hook.\n", renderer.displayName);

  char renderFullPath[kPathBufferSize];
  if (!FormFullPath(renderer.libraryFile, renderFullPath)) {
    Say("Pacemark.exe: Could not find Renderer Hook Dll (%s)\n", renderer.libraryFile);
    return kExitRendererPath;
  }
  if (!ProbeLibrary(renderFullPath)) return kExitRendererProbe;

  char hookFullPath[kPathBufferSize];
  if (!FormFullPath(kLatchkitFile, hookFullPath)) {
    Say("Pacemark.exe: Could not find Latchkit Dll (%s)\n", kLatchkitFile);
    return kExitLatchkitPath;
  }
  if (!ProbeLibrary(hookFullPath)) return kExitLatchkitProbe;

  STARTUPINFOA si;
  PROCESS_INFORMATION pi;
  std::memset(&si, 0, sizeof(si));
  std::memset(&pi, 0, sizeof(pi));
  si.cb = sizeof(si);
  static_assert(sizeof(STARTUPINFOA) == 68);

  const char* gamePath = arguments[options.gameArgIndex];
  char szFullExe[kPathBufferSize];
  char* pszFileExe = nullptr;
  DWORD found = SearchPathA(nullptr, gamePath, ".exe", kPathBufferSize, szFullExe, &pszFileExe);
  if (found == 0 || found >= kPathBufferSize) {
    Say("Pacemark.exe: File not found: %s\n", gamePath);
    EndProcess(kExitGameStart);
  }
  Say("Starting: %s\n", szFullExe);

  char workingDirectory[kPathBufferSize];
  FormWorkingDirectory(szFullExe, pszFileExe, workingDirectory);

  DetourTransactionBegin();
  DetourUpdateThread(GetCurrentThread());
  if (!DetourCreateProcessWithDllA(szFullExe, nullptr, nullptr, nullptr, TRUE, kGameCreationFlags, nullptr,
                                   workingDirectory[0] != '\0' ? workingDirectory : nullptr, &si, &pi, hookFullPath, renderFullPath, nullptr)) {
    std::fputs("Pacemark.exe: Could not create game process\n", stdout);
    EndProcess(kExitGameStart);
  }
  DetourTransactionCommit();
  ResumeThread(pi.hThread);

  Sleep(kHandOffDelayMs);
  HandOffSettings(renderFullPath, options);

  WaitForSingleObject(pi.hProcess, INFINITE);
  DWORD dwResult = 0;
  if (!GetExitCodeProcess(pi.hProcess, &dwResult)) {
    std::printf("Pacemark.exe: GetExitCodeProcess failed: %d\n", static_cast<int>(GetLastError()));
    std::fflush(stdout);
    return kExitGameExitCode;
  }
  std::fputs("\nPress a key to quit.\n", stdout);
  std::fflush(stdout);
  WaitForKeyPress(GetStdHandle(STD_INPUT_HANDLE));
  return static_cast<int>(dwResult);
}
