// The demo game with the real libraries and Pacemark_D3D10.dll, each run in a
// folder of its own, and the shared record read through the test's own load
// of the library. A small copy of the Direct3D 9 chain harness for another
// hook library's file name.
#pragma once

#include <windows.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "pacing_state.h"

constexpr char kDxgiHookLibrary[] = "Pacemark_D3D10.dll";

using Settings = std::vector<std::pair<std::string, std::string>>;
using Report = std::map<std::string, std::string>;

// A temporary folder with copies of DemoGame.exe, Latchkit.dll and the hook
// library: its own shared record and its own log file.
class DxgiFolder {
 public:
  DxgiFolder();
  ~DxgiFolder();
  DxgiFolder(const DxgiFolder&) = delete;
  DxgiFolder& operator=(const DxgiFolder&) = delete;
  bool ok() const { return ok_; }
  std::string Path(const char* name) const { return folder_ + "\\" + name; }
  const std::string& folder() const { return folder_; }

 private:
  std::string folder_;
  bool ok_ = false;
};

// The hook library loaded into the test, as the launcher loads it: TimerEvent
// and the shared record (found through the shared section).
class DxgiHook {
 public:
  explicit DxgiHook(const std::string& path);
  ~DxgiHook();
  DxgiHook(const DxgiHook&) = delete;
  DxgiHook& operator=(const DxgiHook&) = delete;
  bool ok() const { return record_ && timerEvent_; }
  void Command(uint32_t command, int32_t value = 0) const { timerEvent_(command, value); }
  volatile PacingState* record() const { return record_; }
  HMODULE module() const { return module_; }

 private:
  HMODULE module_ = nullptr;
  TimerEventFunction timerEvent_ = nullptr;
  volatile PacingState* record_ = nullptr;
};

// The demo game started suspended by DetourCreateProcessWithDllA with
// Latchkit.dll and the hook library, then resumed.
class DxgiGame {
 public:
  DxgiGame(const DxgiFolder& folder, const Settings& settings);
  ~DxgiGame();
  DxgiGame(const DxgiGame&) = delete;
  DxgiGame& operator=(const DxgiGame&) = delete;
  bool started() const { return process_.hProcess != nullptr; }
  DWORD startError() const { return startError_; }
  bool WaitExit(DWORD timeoutMs);
  // Asks the game to end by closing its windows; true when it ended in time.
  bool Close(DWORD timeoutMs = 30000);
  DWORD ExitCode() const;
  // The report's key=value lines; empty when it is missing.
  Report ReadReport() const;

 private:
  PROCESS_INFORMATION process_{};
  DWORD startError_ = 0;
  std::string reportPath_;
};

// Folder, the test's own load of the library (before the game, so that the
// game's construction of the record comes last), and the game.
struct DxgiSession {
  explicit DxgiSession(const Settings& settings)
      : hook(folder.Path(kDxgiHookLibrary)), game(folder, settings) {}
  DxgiFolder folder;
  DxgiHook hook;
  DxgiGame game;
};

// True once the game has presented a paced frame since the last construction.
bool GamePresenting(volatile PacingState* record);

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

// A number from the report; -1 when the key is missing.
double ReportNumber(const Report& report, const char* key);
// A value from the report; "(missing)" when the key is missing.
std::string ReportText(const Report& report, const char* key);

// Lines of the log file at path; -1 when it cannot be read.
int CountLogLines(const std::string& path);

constexpr DWORD kStartTimeoutMs = 60000;

#define ASSERT_DXGI_SESSION(s)                                                                       \
  ASSERT_TRUE((s).folder.ok());                                                                      \
  ASSERT_TRUE((s).hook.ok());                                                                        \
  ASSERT_TRUE((s).game.started()) << "DetourCreateProcessWithDllA error " << (s).game.startError(); \
  ASSERT_TRUE(WaitFor([&] { return GamePresenting((s).hook.record()); }, kStartTimeoutMs)) << "no paced frame"
