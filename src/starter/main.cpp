// Sprocket.exe: cleans The Sims 3's caches, starts it through the launcher
// (or directly) and restarts it while it keeps ending with a crash report.
#include <windows.h>

#include <cstring>
#include <string>

#include "locate.h"
#include "process_watch.h"
#include "starter_text.h"
#include "user_data.h"
#include "wide_path.h"

namespace {
constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kPollsPerWatch = 300;
constexpr DWORD kPollIntervalMs = 100;
constexpr DWORD kRestartDelayMs = 500;
constexpr UINT kEndedExitCode = 0;

// The process started last. Its handles are closed once a new start replaces
// it and when the starter ends; nothing in the watch waits on them.
class ChildProcess {
 public:
  ChildProcess() { memset(&info_, 0, sizeof info_); }
  ~ChildProcess() { Release(); }
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  PROCESS_INFORMATION* Reset() {
    Release();
    return &info_;
  }
  void Terminate() const {
    // Fails harmlessly when the process has already ended.
    if (info_.hProcess != nullptr) TerminateProcess(info_.hProcess, kEndedExitCode);
  }

 private:
  void Release() {
    if (info_.hThread != nullptr) CloseHandle(info_.hThread);
    if (info_.hProcess != nullptr) CloseHandle(info_.hProcess);
    memset(&info_, 0, sizeof info_);
  }
  PROCESS_INFORMATION info_;
};

// The current directory in UTF-16, when shorter than kCurrentDirSize units.
bool CurrentDirectory(std::wstring& out) {
  wchar_t buffer[kCurrentDirSize];
  const DWORD length = GetCurrentDirectoryW(kCurrentDirSize, buffer);
  if (length == 0 || length >= kCurrentDirSize) return false;
  out.assign(buffer, length);
  return true;
}

// A command line built in UTF-8 (starter_text), in UTF-16 when it stays
// shorter than kCommandLineSize units.
bool WideCommandLine(const char* utf8, std::wstring& out) {
  out = Widen(utf8);
  return !out.empty() && out.size() < kCommandLineSize;
}

// Starts the launcher when `launcherFolder` is set, else the game itself,
// through the UTF-16 calls, so that the folders may bear any name. A command
// line or current directory too long for its field is refused rather than
// cut: the start then fails like a failed CreateProcessW.
bool StartGame(const char* launcherFolder, const char* folderPrefix, const char* exeName, ChildProcess& child) {
  PROCESS_INFORMATION* info = child.Reset();
  STARTUPINFOW startup;
  memset(&startup, 0, sizeof startup);
  startup.cb = sizeof startup;
  // UTF-8 is up to three bytes for each UTF-16 unit the field holds.
  char commandLine[kCommandLineSize * 3];
  std::wstring wideCommandLine;
  if (launcherFolder != nullptr) {
    std::wstring currentDir;
    if (!CurrentDirectory(currentDir)) return false;
    if (!BuildLauncherCommandLine(commandLine, sizeof commandLine, launcherFolder, Utf8(currentDir).c_str(),
                                  folderPrefix, exeName) ||
        !WideCommandLine(commandLine, wideCommandLine))
      return false;
    // No creation flags: the console launcher gets a console of its own.
    return CreateProcessW(nullptr, wideCommandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                          Widen(launcherFolder).c_str(), &startup, info) != FALSE;
  }
  if (!BuildDirectCommandLine(commandLine, sizeof commandLine, folderPrefix, exeName) ||
      !WideCommandLine(commandLine, wideCommandLine))
    return false;
  return CreateProcessW(nullptr, wideCommandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        info) != FALSE;
}
}  // namespace

// The starter's whole run; 1 when no game is found or a start fails, else 0.
int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  char exeName[kExeNameSize];
  const char* folderPrefix = LocateGame(exeName);
  if (exeName[0] == '\0' || folderPrefix == nullptr) return kExitFailed;

  // Reports from earlier runs go first, so a later count covers this start.
  CleanUserData(true);

  ChildProcess child;
  const char* launcherFolder = nullptr;
  bool gameSeen = false;
  for (int passIndex = 0; passIndex < kPollsPerWatch; ++passIndex) {
    if (passIndex == 0) {
      launcherFolder = FindLauncherFolder();
      if (!StartGame(launcherFolder, folderPrefix, exeName, child)) return kExitFailed;
      gameSeen = false;
    }
    Sleep(kPollIntervalMs);
    if (IsProcessRunning(exeName)) {
      gameSeen = true;
    } else if (gameSeen) {
      // Ends the launcher, which waits for a key after the game; a game
      // started directly is already gone.
      child.Terminate();
      if (CleanUserData(true) == 0) return kExitOk;
      Sleep(kRestartDelayMs);
      passIndex = -1;  // the next pass is pass 0: a restart with a fresh watch
    }
  }
  // The game runs on; only a launcher is ended.
  if (launcherFolder != nullptr) child.Terminate();
  return kExitOk;
}
