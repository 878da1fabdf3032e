// Runs the demo game with the real libraries in a folder of its own, and
// reads the shared record through the test's own load of the hook library.
#pragma once

#include <windows.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "pacemark_renderers.h"
#include "pacing_state.h"

constexpr const char* kD3D9HookLibrary = hook_libraries::kD3D9;
// The demo game and Latchkit of this build's bitness (64-bit: DemoGame64.exe, Latchkit64.dll).
#ifdef _WIN64
constexpr char kDemoGameFile[] = "DemoGame64.exe";
constexpr char kLatchkitLibrary[] = "Latchkit64.dll";
#else
constexpr char kDemoGameFile[] = "DemoGame.exe";
constexpr char kLatchkitLibrary[] = "Latchkit.dll";
#endif

// A temporary folder with copies of the demo game, Latchkit and the hook
// library (file name in the build output): its own shared record and log file.
class GameFolder {
 public:
  explicit GameFolder(const std::string& hookLibrary = kD3D9HookLibrary);
  ~GameFolder();
  GameFolder(const GameFolder&) = delete;
  GameFolder& operator=(const GameFolder&) = delete;
  bool ok() const { return ok_; }
  std::string Path(const char* name) const { return folder_ + "\\" + name; }
  const std::string& folder() const { return folder_; }
  // The folder's copy of the hook library.
  std::string HookPath() const { return Path(hookLibrary_.c_str()); }

 private:
  std::string folder_;
  std::string hookLibrary_;
  bool ok_ = false;
};

// The hook library loaded into the test, as the launcher loads it: TimerEvent
// and the shared record (found through the .MYSEC section).
class HookLibrary {
 public:
  explicit HookLibrary(const std::string& path);
  ~HookLibrary();
  HookLibrary(const HookLibrary&) = delete;
  HookLibrary& operator=(const HookLibrary&) = delete;
  bool ok() const { return record_ && timerEvent_; }
  void Command(uint32_t command, int32_t value = 0) const { timerEvent_(command, value); }
  volatile PacingState* record() const { return record_; }

 private:
  HMODULE module_ = nullptr;
  void(WINAPI* timerEvent_)(uint32_t, int32_t) = nullptr;
  volatile PacingState* record_ = nullptr;
};

// The demo game started suspended by DetourCreateProcessWithDllA with
// Latchkit.dll and the folder's hook library, then resumed.
class Game {
 public:
  // withLibraries false: a plain CreateProcessA, for comparison runs.
  Game(const GameFolder& folder, const std::vector<std::pair<std::string, std::string>>& settings,
       bool withLibraries = true);
  ~Game();
  Game(const Game&) = delete;
  Game& operator=(const Game&) = delete;
  bool started() const { return process_.hProcess != nullptr; }
  DWORD startError() const { return startError_; }
  // Asks the game to end by closing its windows; true when it ended in time.
  bool Close(DWORD timeoutMs = 30000);
  bool WaitExit(DWORD timeoutMs);
  DWORD ExitCode() const;
  // User plus kernel time of the ended process, in seconds (10 ms steps under wine).
  double CpuSeconds() const;
  std::vector<HWND> Windows() const;
  // The report's key=value lines; empty when it is missing.
  std::map<std::string, std::string> Report() const;

 private:
  PROCESS_INFORMATION process_{};
  DWORD startError_ = 0;
  std::string reportPath_;
};

// Waits until pred() holds, polling; false on timeout.
template <typename Pred>
bool WaitFor(Pred pred, DWORD timeoutMs) {
  const ULONGLONG until = GetTickCount64() + timeoutMs;
  while (!pred()) {
    if (GetTickCount64() > until) return false;
    Sleep(5);
  }
  return true;
}

// True once the game has presented frames since the last construction.
bool GamePresenting(volatile PacingState* record);

// A real key press through the system's input queue, held for holdMs.
void PressKey(WORD virtualKey, DWORD holdMs = 250);

double ReportNumber(const std::map<std::string, std::string>& report, const char* key);

using Settings = std::vector<std::pair<std::string, std::string>>;
constexpr DWORD kStartTimeoutMs = 60000;

// Folder, the test's own load of the library (loaded before the game, so the
// game's construction comes last), and the game.
struct Session {
  explicit Session(const Settings& settings, const std::string& hookLibrary = kD3D9HookLibrary)
      : folder(hookLibrary), hook(folder.HookPath()), game(folder, settings) {}
  GameFolder folder;
  HookLibrary hook;
  Game game;
};

#define ASSERT_SESSION(s)                                                                           \
  ASSERT_TRUE((s).folder.ok());                                                                     \
  ASSERT_TRUE((s).hook.ok());                                                                       \
  ASSERT_TRUE((s).game.started()) << "DetourCreateProcessWithDllA error " << (s).game.startError(); \
  ASSERT_TRUE(WaitFor([&] { return GamePresenting((s).hook.record()); }, kStartTimeoutMs)) << "no paced frame"
