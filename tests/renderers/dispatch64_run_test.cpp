// A 64-bit game through the 32-bit Pacemark.exe in the player's folder: a
// file of either set missing ends with the same lines and codes as for a
// 32-bit game, and a launcher ended from outside takes Pacemark64.exe with
// it and leaves the running game alone.
#include <windows.h>
// After windows.h, which it needs.
#include <tlhelp32.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dispatch64.h"
#include "launch_game.h"
#include "launcher_process.h"
#include "pacemark_renderers.h"

using namespace launcher_test;

namespace {

constexpr char kGameImage[] = "DemoGame64.exe";
constexpr char kD3D9Line[] = "Using Direct3D 9 Renderer Hook.";

std::string X86BinDir() { return BinDir() + "\\" + PACEMARK_X86_DELIVERABLES_FROM_64; }

// The process of image whose parent is parentId, opened to be waited on and ended.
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

class Dispatch64 : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(folder_.ok());
    for (const char* file : {"Pacemark.exe", "Latchkit.dll"}) {
      ASSERT_TRUE(CopyFileA((X86BinDir() + "\\" + file).c_str(), (folder_ / file).c_str(), FALSE))
          << file << " of the 32-bit tree, in " << X86BinDir();
    }
    for (const char* file : {kLauncher64File, kLatchkitFile, hook_libraries::kD3D9}) {
      ASSERT_TRUE(CopyFromBin(file, folder_ / file));
    }
    environment_.Set("PACEMARK_DEMO_RENDERER", "D3D9");
  }

  RunRequest Request(std::vector<std::string> arguments) const {
    RunRequest request;
    request.launcher = folder_ / "Pacemark.exe";
    request.arguments = std::move(arguments);
    request.currentDirectory = folder_.path();
    return request;
  }

  TempFolder folder_;
  ScopedEnvironment environment_;
};

TEST_F(Dispatch64, AFileMissingEndsAsForA32BitGame) {
  environment_.Set("PACEMARK_DEMO_SECONDS", "2");
  const std::string game = BinDir() + "\\" + kGameImage;
  const struct {
    const char* label;
    const char* removed;
    int exitCode;
    std::vector<std::string> lines;
  } cases[] = {
      // Named as a missing hook library is: the file and the system's error.
      {"no Pacemark64.exe beside Pacemark.exe",
       kLauncher64File,
       9003,
       {kD3D9Line, "Pacemark.exe: LoadLibraryEx(" + (folder_ / kLauncher64File) + ") failed with error 2."}},
      // From here on Pacemark64.exe speaks, with the same words.
      {"no 64-bit hook library",
       hook_libraries::kD3D9,
       9003,
       {kD3D9Line, "Pacemark.exe: LoadLibraryEx(" + (folder_ / hook_libraries::kD3D9) + ") failed with error 126."}},
      // The loader's refusal, as for Pacemark.exe without Latchkit.dll beside it.
      {"no Latchkit64.dll beside Pacemark64.exe", kLatchkitFile, static_cast<int>(STATUS_DLL_NOT_FOUND), {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string removed = folder_ / c.removed;
    const std::string aside = removed + ".aside";
    ASSERT_TRUE(MoveFileA(removed.c_str(), aside.c_str()));
    RunResult run = RunLauncher(Request({game}));
    ASSERT_TRUE(MoveFileA(aside.c_str(), removed.c_str()));
    ASSERT_TRUE(run.finished) << run.output;
    EXPECT_EQ(run.exitCode, static_cast<DWORD>(c.exitCode));
    EXPECT_EQ(run.lines, c.lines);
    EXPECT_FALSE(ProcessRunning(kGameImage));
  }
}

struct KillWatch {
  HANDLE launcher64 = nullptr;
  HANDLE game = nullptr;
  bool launcherEnded = false;
};

// Past the hand-off the game runs; the starter ends Pacemark.exe there.
void KillLauncherOnceTheGameRuns(void* context, HANDLE launcher) {
  auto* watch = static_cast<KillWatch*>(context);
  Sleep(kHandOffDelayMs + 1500);
  watch->launcher64 = OpenChild(GetProcessId(launcher), kLauncher64File);
  if (watch->launcher64 == nullptr) return;
  watch->game = OpenChild(GetProcessId(watch->launcher64), kGameImage);
  TerminateProcess(launcher, 0xDEAD);
  watch->launcherEnded = WaitForSingleObject(launcher, 10000) == WAIT_OBJECT_0;
}

TEST_F(Dispatch64, LauncherEndedFromOutsideTakesPacemark64AndLeavesTheRunningGame) {
  environment_.Set("PACEMARK_DEMO_SECONDS", "60");
  KillWatch watch;
  RunRequest request = Request({BinDir() + "\\" + kGameImage});
  request.waitFor = "Starting: ";
  request.onSeen = KillLauncherOnceTheGameRuns;
  request.context = &watch;
  RunResult run = RunLauncher(request);
  ASSERT_TRUE(run.finished) << run.output;
  ASSERT_NE(watch.launcher64, nullptr) << "no Pacemark64.exe below Pacemark.exe";
  ASSERT_NE(watch.game, nullptr) << "no game below Pacemark64.exe";
  EXPECT_TRUE(watch.launcherEnded);
  EXPECT_EQ(WaitForSingleObject(watch.launcher64, 10000), WAIT_OBJECT_0) << "Pacemark64.exe outlived Pacemark.exe";
  EXPECT_EQ(WaitForSingleObject(watch.game, 1000), static_cast<DWORD>(WAIT_TIMEOUT)) << "the running game ended too";
  TerminateProcess(watch.game, 0);
  WaitForSingleObject(watch.game, 5000);
  CloseHandle(watch.game);
  CloseHandle(watch.launcher64);
}

}  // namespace
