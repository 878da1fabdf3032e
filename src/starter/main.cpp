// Sprocket.exe: cleans The Sims 3's caches, starts it through the launcher
// (or directly) and restarts it while it keeps ending with a crash report.
#include <windows.h>

#include <direct.h>

#include <cstring>

#include "locate.h"
#include "process_watch.h"
#include "starter_text.h"
#include "user_data.h"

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

// Starts the launcher when `launcherFolder` is set, else the game itself.
// A command line or current directory too long for its field is refused
// rather than cut: the start then fails like a failed CreateProcessA.
bool StartGame(const char* launcherFolder, const char* folderPrefix, const char* exeName, ChildProcess& child) {
  PROCESS_INFORMATION* info = child.Reset();
  STARTUPINFOA startup;
  memset(&startup, 0, sizeof startup);
  startup.cb = sizeof startup;
  char commandLine[kCommandLineSize];
  if (launcherFolder != nullptr) {
    char currentDir[kCurrentDirSize];
    if (_getcwd(currentDir, sizeof currentDir) == nullptr) return false;
    if (!BuildLauncherCommandLine(commandLine, sizeof commandLine, launcherFolder, currentDir, folderPrefix, exeName))
      return false;
    // No creation flags: the console launcher gets a console of its own.
    return CreateProcessA(nullptr, commandLine, nullptr, nullptr, FALSE, 0, nullptr, launcherFolder, &startup, info) !=
           FALSE;
  }
  if (!BuildDirectCommandLine(commandLine, sizeof commandLine, folderPrefix, exeName)) return false;
  return CreateProcessA(nullptr, commandLine, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, info) != FALSE;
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
