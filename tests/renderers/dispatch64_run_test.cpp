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
#include "game_command_line.h"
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

// What stands in place of a file of the 64-bit set.
enum class Spoil { kMissing, kThe32BitFile, kCutShort };

TEST_F(Dispatch64, AFileMissingOrBadEndsAsForA32BitGame) {
  environment_.Set("PACEMARK_DEMO_SECONDS", "2");
  const std::string game = BinDir() + "\\" + kGameImage;
  const std::string badFormat = ") failed with error 193.";
  const struct {
    const char* label;
    const char* file;
    Spoil spoil;
    const char* the32BitFile;
    int exitCode;
    std::vector<std::string> lines;
  } cases[] = {
      // Named as a missing hook library is: the file and the system's error.
      {"no Pacemark64.exe beside Pacemark.exe",
       kLauncher64File,
       Spoil::kMissing,
       nullptr,
       9003,
       {kD3D9Line, "Pacemark.exe: LoadLibraryEx(" + (folder_ / kLauncher64File) + ") failed with error 2."}},
      // A copy of Pacemark.exe under the 64-bit name is never started: no chain of launchers.
      {"Pacemark64.exe a copy of Pacemark.exe",
       kLauncher64File,
       Spoil::kThe32BitFile,
       "Pacemark.exe",
       9003,
       {kD3D9Line, "Pacemark.exe: LoadLibraryEx(" + (folder_ / kLauncher64File) + badFormat}},
      {"Pacemark64.exe cut short",
       kLauncher64File,
       Spoil::kCutShort,
       nullptr,
       9003,
       {kD3D9Line, "Pacemark.exe: LoadLibraryEx(" + (folder_ / kLauncher64File) + badFormat}},
      // From here on Pacemark64.exe speaks, with the same words.
      {"no 64-bit hook library",
       hook_libraries::kD3D9,
       Spoil::kMissing,
       nullptr,
       9003,
       {kD3D9Line, "Pacemark.exe: LoadLibraryEx(" + (folder_ / hook_libraries::kD3D9) + ") failed with error 126."}},
      // As Pacemark.exe names a Latchkit.dll it cannot map, before the loader would refuse it silently.
      {"no Latchkit64.dll beside Pacemark64.exe",
       kLatchkitFile,
       Spoil::kMissing,
       nullptr,
       9005,
       {kD3D9Line, "Pacemark.exe: LoadLibraryEx(" + (folder_ / kLatchkitFile) + ") failed with error 2."}},
      {"Latchkit64.dll a copy of Latchkit.dll",
       kLatchkitFile,
       Spoil::kThe32BitFile,
       "Latchkit.dll",
       9005,
       {kD3D9Line, "Pacemark.exe: LoadLibraryEx(" + (folder_ / kLatchkitFile) + badFormat}},
      {"Latchkit64.dll cut short",
       kLatchkitFile,
       Spoil::kCutShort,
       nullptr,
       9005,
       {kD3D9Line, "Pacemark.exe: LoadLibraryEx(" + (folder_ / kLatchkitFile) + badFormat}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string file = folder_ / c.file;
    const std::string aside = file + ".aside";
    ASSERT_TRUE(MoveFileA(file.c_str(), aside.c_str()));
    if (c.spoil == Spoil::kThe32BitFile) {
      ASSERT_TRUE(CopyFileA((folder_ / c.the32BitFile).c_str(), file.c_str(), FALSE));
    } else if (c.spoil == Spoil::kCutShort) {
      ASSERT_TRUE(CopyFileA(aside.c_str(), file.c_str(), FALSE));
      HANDLE handle = CreateFileA(file.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
      ASSERT_NE(handle, INVALID_HANDLE_VALUE);
      LARGE_INTEGER half{};
      GetFileSizeEx(handle, &half);
      half.QuadPart /= 2;
      EXPECT_TRUE(SetFilePointerEx(handle, half, nullptr, FILE_BEGIN) && SetEndOfFile(handle));
      CloseHandle(handle);
    }
    RunRequest request = Request({game});
    request.timeoutMs = 30000;
    RunResult run = RunLauncher(request);
    DeleteFileA(file.c_str());
    ASSERT_TRUE(MoveFileA(aside.c_str(), file.c_str()));
    ASSERT_TRUE(run.finished) << run.output;
    EXPECT_EQ(run.exitCode, static_cast<DWORD>(c.exitCode));
    EXPECT_EQ(run.lines, c.lines);
    EXPECT_FALSE(ProcessRunning(kGameImage));
  }
}

// A hand-set PACEMARK_LAUNCHER_HANDLE is no launcher to follow: Pacemark64.exe
// started with one runs the game as ever and leaves the handle it names alone.
TEST_F(Dispatch64, AHandSetLauncherHandleIsNotFollowed) {
  environment_.Set("PACEMARK_DEMO_SECONDS", "1");
  SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
  HANDLE input =
      CreateFileA("NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(input, INVALID_HANDLE_VALUE);
  const std::string inputValue = std::to_string(reinterpret_cast<uintptr_t>(input));
  const std::string values[] = {inputValue, "18446744073709551615", std::string(40, '7'), "4x"};
  for (const std::string& value : values) {
    SCOPED_TRACE(value);
    environment_.Set(kLauncherHandleVariable, value.c_str());
    RunRequest request = Request({BinDir() + "\\" + kGameImage});
    request.launcher = folder_ / kLauncher64File;
    request.input = input;
    RunResult run = RunLauncher(request);
    ASSERT_TRUE(run.finished) << run.output;
    EXPECT_EQ(run.exitCode, 0u) << run.output;
    ASSERT_EQ(run.lines.size(), 4u) << run.output;
    EXPECT_EQ(run.lines[0], kD3D9Line);
    EXPECT_EQ(run.lines[1].rfind("Starting: ", 0), 0u) << run.lines[1];
    EXPECT_EQ(run.lines[3], "Press a key to quit.");
  }
  CloseHandle(input);
}

// The limit is the game's own command line, as for a 32-bit game: one of
// exactly 32766 characters starts, one more is refused with the message. The
// launcher's own line is the shorter here (a short program name, the game
// found beside it by its bare name), as a player's or a store's may be.
TEST_F(Dispatch64, TheGamesCommandLineHasTheLimitOfA32BitGame) {
  environment_.Set("PACEMARK_DEMO_SECONDS", "1");
  ASSERT_TRUE(CopyFromBin(kGameImage, folder_ / kGameImage));
  const std::string game = folder_ / kGameImage;
  // The game's line: its full path in quotes, a blank, the argument.
  const size_t room = kMaxGameCommandLine - (game.size() + 3);
  for (const size_t length : {room, room + 1}) {
    SCOPED_TRACE(length);
    RunRequest request = Request({"DemoGame64", std::string(length, 'a')});
    request.programName = "P";
    RunResult run = RunLauncher(request);
    ASSERT_TRUE(run.finished) << run.output;
    ASSERT_GE(run.lines.size(), 3u) << run.output;
    EXPECT_EQ(run.lines[0], kD3D9Line);
    EXPECT_EQ(run.lines[1], "Starting: " + game);
    if (length == room) {
      EXPECT_EQ(run.exitCode, 0u);
      EXPECT_EQ(run.lines.back(), "Press a key to quit.");
    } else {
      EXPECT_EQ(run.exitCode, 9007u);
      EXPECT_EQ(run.lines[2], "Pacemark.exe: Game command line longer than 32766 characters");
    }
  }
  DeleteFileA(game.c_str());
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
