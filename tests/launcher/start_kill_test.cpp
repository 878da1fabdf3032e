// The launcher ended from outside (TerminateProcess, as the starter or a
// user does) at each step of the game's start: a game that has not run yet
// goes with it; a running game runs on.
#include <windows.h>
// After windows.h, which it needs.
#include <tlhelp32.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "game_run.h"

using namespace launcher_test;

namespace {

constexpr char kGateEventName[] = "pacemark_test_gate_reached";
constexpr char kGameImage[] = "KilledStart.exe";

struct KillWatch {
  bool gateRow = false;
  HANDLE gateReached = nullptr;
  HANDLE game = nullptr;
  bool launcherEnded = false;
};

// The launcher's child of the given image name, opened to be waited on and ended.
HANDLE OpenChild(DWORD parentId, const char* image) {
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return nullptr;
  HANDLE child = nullptr;
  PROCESSENTRY32 entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32First(snapshot, &entry); more && child == nullptr; more = Process32Next(snapshot, &entry)) {
    if (entry.th32ParentProcessID == parentId && _stricmp(entry.szExeFile, image) == 0) {
      child = OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE | PROCESS_QUERY_INFORMATION, FALSE, entry.th32ProcessID);
    }
  }
  CloseHandle(snapshot);
  return child;
}

void KillLauncher(void* context, HANDLE launcher) {
  auto* watch = static_cast<KillWatch*>(context);
  if (watch->gateRow && WaitForSingleObject(watch->gateReached, 30000) != WAIT_OBJECT_0) return;
  watch->game = OpenChild(GetProcessId(launcher), kGameImage);
  TerminateProcess(launcher, 0xDEAD);
  watch->launcherEnded = WaitForSingleObject(launcher, 10000) == WAIT_OBJECT_0;
}

class LauncherKilled : public GameRun {
 protected:
  void SetUp() override {
    GameRun::SetUp();
    ASSERT_TRUE(CopyFromBin("DemoGame.exe", folder_ / kGameImage));
    // Long enough to outlast the launcher by more than the check below at its last step.
    environment_.Set("PACEMARK_DEMO_SECONDS", "4");
  }

  void KillAtEveryStep() {
    struct Case {
      const char* label;
      const char* step;  // where the test-only launcher stops; "gate": the fixture library holds the game
      bool runsOn;
    } cases[] = {
        {"created suspended, no library loaded yet", "created", false},
        {"inside the creation, while the libraries start", "gate", false},
        {"created with both libraries, not resumed", "injected", false},
        // The instant between: the game has barely begun and goes too.
        {"resumed, guard not lifted yet", "resumed", false},
        {"running, before the hand-off", "running", true},
        {"waiting for the game, where the starter ends the launcher", "waiting", true},
    };
    HANDLE gateReached = CreateEventA(nullptr, FALSE, FALSE, kGateEventName);
    ASSERT_NE(gateReached, nullptr);
    for (const Case& c : cases) {
      SCOPED_TRACE(c.label);
      const bool gateRow = std::strcmp(c.step, "gate") == 0;
      ASSERT_TRUE(CopyFromBin(gateRow ? "GateHold.dll" : "Pacemark_D3D9.dll", folder_ / "Pacemark_D3D9.dll"));
      environment_.Set("PACEMARK_STOP_AT", gateRow ? "" : c.step);
      DeleteFileA(report_.c_str());
      ResetEvent(gateReached);

      KillWatch watch{gateRow, gateReached};
      RunRequest request;
      request.launcher = BuiltFile("PacemarkSteps.exe");
      request.arguments = {folder_ / kGameImage};
      request.currentDirectory = folder_.path();
      request.waitFor = gateRow ? "Starting: " : std::string("stopped at ") + c.step;
      request.onSeen = KillLauncher;
      request.context = &watch;
      request.timeoutMs = 60000;
      RunResult run = RunLauncher(request);
      ASSERT_TRUE(run.finished) << run.output;
      EXPECT_EQ(run.exitCode, 0xDEADu) << run.output;
      ASSERT_TRUE(watch.launcherEnded);
      ASSERT_NE(watch.game, nullptr) << "no game found at this step";

      if (c.runsOn) {
        EXPECT_EQ(WaitForSingleObject(watch.game, 1000), static_cast<DWORD>(WAIT_TIMEOUT)) << "ended with the launcher";
        // It plays its frames out and ends by itself.
        EXPECT_EQ(WaitForSingleObject(watch.game, 60000), WAIT_OBJECT_0);
        EXPECT_GT(std::atoi(Report()["total_frames"].c_str()), 0);
      } else {
        EXPECT_EQ(WaitForSingleObject(watch.game, 10000), WAIT_OBJECT_0) << "a game that never runs is left behind";
        EXPECT_FALSE(FileExists(report_)) << "the game ran";
      }
      TerminateProcess(watch.game, 1);
      WaitForSingleObject(watch.game, 5000);
      CloseHandle(watch.game);
    }
    CloseHandle(gateReached);
  }
};

TEST_F(LauncherKilled, AtEveryStepOfTheStartLeavesNoGameThatNeverRuns) { KillAtEveryStep(); }

// The launcher's guard then nests inside the job that holds it (Windows 8
// and later, and wine).
TEST_F(LauncherKilled, InsideAJobOfItsOwnAlsoLeavesNoGameThatNeverRuns) {
  HANDLE job = CreateJobObjectA(nullptr, nullptr);
  ASSERT_NE(job, nullptr);
  // This test's process, so that the launcher starts inside the job.
  ASSERT_TRUE(AssignProcessToJobObject(job, GetCurrentProcess())) << GetLastError();
  KillAtEveryStep();
  CloseHandle(job);
}

}  // namespace
