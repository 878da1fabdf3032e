// The real Pacemark.exe, run in a folder of its own as its current directory.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "game_run.h"
#include "log_line.h"
#include "pacing_state.h"
#include "pe_section.h"

using namespace launcher_test;

namespace {

const std::vector<std::string> kUsageLines = {
    "",
    "Pacemark",
    "----------------------------------",
    "Usage:",
    "    Pacemark.exe [options] \"[path to game exe]\"",
    "",
    "Options:",
    "    /r:D3D9|D3D8|OGL : Sets the correct Renderer, default D3D9",
    "    /l:ON|OFF        : Enables or disables the log file, default OFF",
    "    /x:ON|OFF        : Enables or disables the ingame fps display, default OFF",
    "    /f:x             : Sets the desired frame rate, default 30",
    "    /?               : This help screen.",
    "",
    "Example:",
    "    Pacemark /r:OGL \"c:\\games\\quake4\\quake4.exe\"",
};

std::vector<std::string> Concat(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST_F(LauncherRun, HelpPrintsBadArgumentsThenUsageAndEnds9001) {
  struct Case {
    const char* label;
    std::vector<std::string> arguments;
    std::vector<std::string> lines;
  } cases[] = {
      {"no arguments", {}, kUsageLines},
      {"options but no game", {"/f:60", "/r:D3D8"}, kUsageLines},
      {"help before the game", {"/?", "game.exe"}, kUsageLines},
      {"bad arguments in order",
       {"/q:5", "/", "game.exe"},
       Concat({"Pacemark.exe: Bad argument: /q", "Pacemark.exe: Bad argument: /"}, kUsageLines)},
      {"a cap that is no rate of 1 to 1000",
       {"/c:1001", "/c:59.9444", "/c:fast", "game.exe"},
       Concat({"Pacemark.exe: Bad argument: /c:1001", "Pacemark.exe: Bad argument: /c:59.9444",
               "Pacemark.exe: Bad argument: /c:fast"},
              kUsageLines)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    RunResult run = Run(c.arguments);
    ASSERT_TRUE(run.finished) << run.output;
    EXPECT_EQ(run.exitCode, 9001u);
    EXPECT_EQ(run.lines, c.lines);
  }
}

TEST_F(LauncherRun, LibraryAndGameFailuresEndWithTheirMessageAndCode) {
  // A game of its own name, so that a start by mistake shows in the process list.
  const std::string game = folder_ / "NotStarted.exe";
  ASSERT_TRUE(CopyFromBin("DemoGame.exe", game));
  ScopedEnvironment environment;
  environment.Set("PACEMARK_DEMO_SECONDS", "3");
  ASSERT_TRUE(WriteFileText(folder_ / "notagame.exe", "this is text, not a program\r\n"));
  ASSERT_TRUE(WriteFileText(folder_ / "game64.exe", Pe64Image()));
  const std::string using9 = "Using Direct3D 9 Renderer Hook.";
  struct Case {
    const char* label;
    const char* hookSource;      // copied as Pacemark_D3D9.dll; null: absent
    const char* latchkitSource;  // copied as Latchkit.dll; null: absent
    std::vector<std::string> arguments;
    DWORD exitCode;
    std::vector<std::string> lines;
    const char* imageLeftOver = "NotStarted.exe";  // must not be running afterwards
  } cases[] = {
      // A second LoadLibraryEx line would mean Latchkit.dll was probed as well.
      {"hook library missing",
       nullptr,
       nullptr,
       {game},
       9003,
       {using9, "Pacemark.exe: LoadLibraryEx(" + (folder_ / "Pacemark_D3D9.dll") + ") failed with error 126."}},
      {"renderer row without its library",
       "Pacemark_D3D9.dll",
       "Latchkit.dll",
       {"/r:OGL", game},
       9003,
       {"Using OpenGL Renderer Hook.",
        "Pacemark.exe: LoadLibraryEx(" + (folder_ / "Pacemark_OGL.dll") + ") failed with error 126."}},
      {"hook library without ordinal 1", "NoOrdinalOne.dll", "Latchkit.dll", {game}, 9003, {using9}},
      {"Latchkit.dll missing",
       "Pacemark_D3D9.dll",
       nullptr,
       {game},
       9005,
       {using9, "Pacemark.exe: LoadLibraryEx(" + (folder_ / "Latchkit.dll") + ") failed with error 126."}},
      {"Latchkit.dll without ordinal 1", "Pacemark_D3D9.dll", "NoOrdinalOne.dll", {game}, 9005, {using9}},
      {"game not found",
       "Pacemark_D3D9.dll",
       "Latchkit.dll",
       {"NoSuchGame"},
       9007,
       {using9, "Pacemark.exe: File not found: NoSuchGame"}},
      {"empty game path", "Pacemark_D3D9.dll", "Latchkit.dll", {""}, 9007, {using9, "Pacemark.exe: File not found: "}},
      {"game file is not a program",
       "Pacemark_D3D9.dll",
       "Latchkit.dll",
       {folder_ / "notagame.exe"},
       9007,
       {using9, "Starting: " + (folder_ / "notagame.exe"), "Pacemark.exe: Could not create game process"},
       "notagame.exe"},
      // Handed to Pacemark64.exe, which is not beside this launcher: named as
      // a missing hook library is.
      {"game is a 64-bit program, no Pacemark64.exe",
       "Pacemark_D3D9.dll",
       "Latchkit.dll",
       {folder_ / "game64"},
       9003,
       {using9, "Pacemark.exe: LoadLibraryEx(" + BinDir() + "\\Pacemark64.exe) failed with error 2."},
       "game64.exe"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    DeleteFileA((folder_ / "Pacemark_D3D9.dll").c_str());
    DeleteFileA((folder_ / "Latchkit.dll").c_str());
    if (c.hookSource) {
      ASSERT_TRUE(CopyFromBin(c.hookSource, folder_ / "Pacemark_D3D9.dll"));
    }
    if (c.latchkitSource) {
      ASSERT_TRUE(CopyFromBin(c.latchkitSource, folder_ / "Latchkit.dll"));
    }
    RunResult run = Run(c.arguments);
    ASSERT_TRUE(run.finished) << run.output;
    EXPECT_EQ(run.exitCode, c.exitCode);
    EXPECT_EQ(run.lines, c.lines);
    EXPECT_FALSE(ProcessRunning(c.imageLeftOver));
  }
}

TEST_F(GameRun, DefaultsWithAFullPathPassTheGameExitCodeThrough) {
  // Above 255, so that a code cut to its low byte would show.
  environment_.Set("PACEMARK_DEMO_EXIT_CODE", "4242");
  RunResult run = Run({Game()});
  ASSERT_TRUE(run.finished) << run.output;
  EXPECT_EQ(run.lines, Expected(Game()));
  EXPECT_EQ(run.exitCode, 4242u);
  auto report = Report();
  EXPECT_EQ(report["latchkit_loaded"], "1");
  EXPECT_EQ(report["hook_loaded"], "1");
  EXPECT_EQ(report["cwd"], BinDir());
}

TEST_F(GameRun, FindsTheGameAndStartsItInItsOwnFolder) {
  ASSERT_TRUE(CreateDirectoryA((folder_ / "sub").c_str(), nullptr));
  ASSERT_TRUE(CopyFromBin("DemoGame.exe", folder_ / "sub\\DemoGame.exe"));
  ASSERT_TRUE(CreateDirectoryA((folder_ / "onpath").c_str(), nullptr));
  // A name the launcher's own folder does not hold, so only PATH finds it.
  ASSERT_TRUE(CopyFromBin("DemoGame.exe", folder_ / "onpath\\PathGame.exe"));
  char path[32768];
  DWORD length = GetEnvironmentVariableA("PATH", path, sizeof path);
  environment_.Set("PATH", folder_ / "onpath" + ";" + std::string(path, length < sizeof path ? length : 0));
  // A game in a drive's root must run in the root, not in the drive's current directory ("C:").
  std::string rootGame = "C:\\pacemark_root_game_" + std::to_string(GetCurrentProcessId()) + ".exe";
  bool haveRootGame = CopyFromBin("DemoGame.exe", rootGame);
  // "été" in the ANSI code page, the one the arguments come in.
  const std::string accents = folder_ / "\xE9t\xE9";
  ASSERT_TRUE(CreateDirectoryA(accents.c_str(), nullptr));
  ASSERT_TRUE(CopyFromBin("DemoGame.exe", accents + "\\DemoGame.exe"));
  struct Case {
    const char* label;
    std::string argument;
    std::string found;
    std::string folder;
  } cases[] = {
      {"full path without .exe", BinDir() + "\\DemoGame", Game(), BinDir()},
      {"bare name beside the launcher", "DemoGame", Game(), BinDir()},
      {"relative path", "sub\\DemoGame.exe", folder_ / "sub\\DemoGame.exe", folder_ / "sub"},
      {"bare name on PATH", "PathGame", folder_ / "onpath\\PathGame.exe", folder_ / "onpath"},
      {"game in a drive root", rootGame, rootGame, "C:\\"},
      // Printed into the pipe in the same code page, byte for byte.
      {"folder with accents", accents + "\\DemoGame.exe", accents + "\\DemoGame.exe", accents},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    if (c.argument == rootGame && !haveRootGame) continue;  // no write access to C:\ here
    DeleteFileA(report_.c_str());
    RunResult run = Run({c.argument});
    ASSERT_TRUE(run.finished) << run.output;
    EXPECT_EQ(run.lines, Expected(c.found));
    EXPECT_EQ(run.exitCode, 0u);
    EXPECT_EQ(Report()["cwd"], c.folder);
  }
  if (haveRootGame) DeleteFileA(rootGame.c_str());
}

TEST_F(GameRun, FrameRateReachesTheGame) {
  // Figures from after the hand-off only: the game runs at 30 until then.
  environment_.Set("PACEMARK_DEMO_SECONDS", "5");
  environment_.Set("PACEMARK_DEMO_WARMUP_SECONDS", "3");
  struct Case {
    const char* label;
    const char* option;
    double low, high;
  } cases[] = {
      {"zero is ignored, the reset's 30 stays", "/f:0", 24, 36},
      {"twenty holds", "/f:20", 15, 25},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    RunResult run = Run({c.option, Game()});
    ASSERT_TRUE(run.finished) << run.output;
    EXPECT_EQ(run.lines, Expected(Game()));
    double fps = std::atof(Report()["fps"].c_str());
    EXPECT_GT(fps, c.low);
    EXPECT_LT(fps, c.high);
  }
}

TEST_F(GameRun, PreciseAndDefaultModesHoldTwentyFramesPerSecond) {
  // Figures from after the hand-off only: the game runs at 30 until then.
  environment_.Set("PACEMARK_DEMO_SECONDS", "11");
  environment_.Set("PACEMARK_DEMO_WARMUP_SECONDS", "3");
  struct Case {
    const char* label;
    std::vector<std::string> options;
    // The default mode's whole milliseconds run a little long. A stall at
    // the window's first frame, caught up inside it, moves the mean by up to
    // a period / frames: 8 s of frames keep that under 0.4 ms.
    double meanLow, meanHigh;
  } cases[] = {
      {"precise: exact deadlines", {"/p:ON", "/f:20"}, 49.0, 51.0},
      {"default: targetFrameMs 50", {"/f:20"}, 49.0, 52.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::vector<std::string> arguments = c.options;
    arguments.push_back(Game());
    RunResult run = Run(arguments);
    ASSERT_TRUE(run.finished) << run.output;
    EXPECT_EQ(run.lines, Expected(Game()));
    auto report = Report();
    const double mean = std::atof(report["mean_ms"].c_str());
    EXPECT_GT(mean, c.meanLow);
    EXPECT_LT(mean, c.meanHigh);
    // Single frames only loosely: a shared machine delays some.
    EXPECT_LT(std::atof(report["max_ms"].c_str()), 150.0);
    EXPECT_GT(std::atoi(report["frames"].c_str()), 120);
  }
}

// The figures belong to the benchmark; here only that the asked rate, not
// its nearest whole one or the reset's 30, holds, within what a loaded
// machine leaves.
TEST_F(GameRun, CapHoldsRatesAbove100AndBetweenWholeNumbers) {
  environment_.Set("PACEMARK_DEMO_SECONDS", "8");
  environment_.Set("PACEMARK_DEMO_WARMUP_SECONDS", "3");
  struct Case {
    const char* option;
    double meanLow, meanHigh;  // 1000 / rate: 6.94 and 16.68 ms
  } cases[] = {
      {"/c:144", 6.6, 8.3},
      {"/c:59.94", 16.3, 17.2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.option);
    RunResult run = Run({c.option, Game()});
    ASSERT_TRUE(run.finished) << run.output;
    EXPECT_EQ(run.lines, Expected(Game()));
    auto report = Report();
    const double mean = std::atof(report["mean_ms"].c_str());
    EXPECT_GT(mean, c.meanLow);
    EXPECT_LT(mean, c.meanHigh);
    EXPECT_GT(std::atoi(report["frames"].c_str()), 200);
  }
}

TEST_F(GameRun, PreciseModeLogKeepsItsLineFormat) {
  environment_.Set("PACEMARK_DEMO_SECONDS", "4");
  RunResult run = Run({"/p:ON", "/l:ON", "/f:20", Game()});
  ASSERT_TRUE(run.finished) << run.output;
  std::string log = ReadFileText(folder_ / "pacemark.txt");
  int lines = 0, wellFormed = 0, waited = 0;
  for (size_t at = 0; at < log.size();) {
    size_t end = log.find('\n', at);
    std::string line = log.substr(at, end == std::string::npos ? std::string::npos : end - at);
    at = end == std::string::npos ? log.size() : end + 1;
    LogLine parsed;
    ++lines;
    if (ParseLogLine(line, &parsed) == LogLineFault::kNone && parsed.sleepMs >= 0 && parsed.sleepMs <= 50) {
      ++wellFormed;
      waited += parsed.sleepMs > 30;
    }
  }
  // Up to 3 s of frames at 20 after the hand-off (less on a busy machine),
  // most of each one waited.
  EXPECT_GT(lines, 15);
  EXPECT_EQ(wellFormed, lines) << log.substr(0, 400);
  EXPECT_GT(waited, lines / 2) << log.substr(0, 400);
}

// The hook library's shared record as the game's copy sees it, read through
// a mapping that runs nothing (so the record is not constructed again).
struct RecordView {
  bool mapped = false;
  int32_t targetFps = 0;
  uint8_t showFps = 0;
  uint8_t pacingOn = 0;
  bool logOn = false;
  int32_t clockMs = 0;
  uint8_t preciseOn = 0;
  int32_t capMilliFps = 0;
};

RecordView ReadSharedRecord(const std::string& libraryPath) {
  RecordView view;
  HMODULE module = LoadLibraryExA(libraryPath.c_str(), nullptr, DONT_RESOLVE_DLL_REFERENCES);
  if (!module) return view;
  if (const auto* record = static_cast<const BYTE*>(SectionData(module, kSharedSectionName, sizeof(PacingState)))) {
    std::memcpy(&view.targetFps, record + offsetof(PacingState, targetFps), sizeof view.targetFps);
    view.showFps = record[offsetof(PacingState, showFps)];
    view.pacingOn = record[offsetof(PacingState, pacingOn)];
    view.preciseOn = record[offsetof(PacingState, preciseOn)];
    std::memcpy(&view.capMilliFps, record + offsetof(PacingState, capMilliFps), sizeof view.capMilliFps);
    std::memcpy(&view.clockMs, record + offsetof(PacingState, clockMs), sizeof view.clockMs);
    FILE* stream = nullptr;
    std::memcpy(&stream, record + offsetof(PacingState, logStream), sizeof stream);
    view.logOn = stream != nullptr;
    view.mapped = true;
  }
  FreeLibrary(module);
  return view;
}

struct RecordWatch {
  std::string libraryPath;
  RecordView expected;
  RecordView view;
  bool resetSeen = false;
};

bool SettingsMatch(const RecordView& view, const RecordView& expected) {
  return view.targetFps == expected.targetFps && view.showFps == expected.showFps && view.logOn == expected.logOn &&
         view.capMilliFps == expected.capMilliFps;
}

TEST_F(GameRun, SettingsReachTheSharedRecord) {
  // An upper bound: the test closes the game once it has read the record.
  environment_.Set("PACEMARK_DEMO_SECONDS", "15");
  struct Case {
    const char* label;
    std::vector<std::string> options;
    int32_t targetFps;
    uint8_t showFps;
    bool logOn;
    uint8_t preciseOn = 0;
    int32_t capMilliFps = 0;
  } cases[] = {
      {"defaults: counter off", {}, 30, 0, false},
      {"precise, sent after the rest", {"/p:ON", "/f:20"}, 20, 0, false, 1},
      // With a rate too, so that the settings differ from what a reset leaves.
      {"display on", {"/x:ON", "/f:25"}, 25, 1, false},
      {"rate 20", {"/f:20"}, 20, 0, false},
      {"rate 0 is ignored", {"/f:0"}, 30, 0, false},
      {"rate 101 is ignored", {"/f:101"}, 30, 0, false},
      {"everything", {"/f:45", "/l:ON", "/x:ON"}, 45, 1, true},
      // targetFps is the nearest whole rate; the cap wins over /f: and implies precise pacing.
      {"cap 141 over a later /f", {"/c:141", "/f:20"}, 100, 0, false, 1, 141'000},
      {"cap 59.94", {"/c:59.94"}, 60, 0, false, 1, 59'940},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    RecordWatch watch{folder_ / "Pacemark_D3D9.dll", {}, {}};
    watch.expected.targetFps = c.targetFps;
    watch.expected.showFps = c.showFps;
    watch.expected.logOn = c.logOn;
    watch.expected.capMilliFps = c.capMilliFps;
    RunRequest request;
    request.arguments = c.options;
    request.arguments.push_back(Game());
    request.currentDirectory = folder_.path();
    request.waitFor = "Starting: ";
    request.context = &watch;
    // The launcher's own load of the library resets the record and its
    // commands follow at once. Every case's settings differ from what a reset
    // leaves (30 fps, counter shown, no log), so seeing them is seeing the
    // hand-off, however late the game's first frame comes on a loaded machine.
    request.onSeen = [](void* context, HANDLE process) {
      auto* w = static_cast<RecordWatch*>(context);
      for (DWORD start = GetTickCount(); GetTickCount() - start < 20000;) {
        if (WaitForSingleObject(process, 100) != WAIT_TIMEOUT) return;
        RecordView view = ReadSharedRecord(w->libraryPath);
        if (!view.mapped) continue;
        w->view = view;
        if (SettingsMatch(view, w->expected)) {
          w->resetSeen = true;
          CloseChildWindows(process);
          return;
        }
      }
    };
    RunResult run = RunLauncher(request);
    ASSERT_TRUE(run.finished) << run.output;
    EXPECT_EQ(run.lines, Expected(Game()));
    ASSERT_TRUE(watch.resetSeen) << "no hand-off seen while the game ran";
    ASSERT_TRUE(watch.view.mapped);
    EXPECT_EQ(watch.view.targetFps, c.targetFps);
    EXPECT_EQ(watch.view.showFps, c.showFps);
    EXPECT_EQ(watch.view.pacingOn, 1);
    EXPECT_EQ(watch.view.logOn, c.logOn);
    EXPECT_EQ(watch.view.preciseOn, c.preciseOn);
    EXPECT_EQ(watch.view.capMilliFps, c.capMilliFps);
    DeleteFileA((folder_ / "pacemark.txt").c_str());
  }
}

TEST_F(GameRun, LogFillsOnlyWhenAskedFor) {
  // Long enough that a slow start still leaves paced frames after the hand-off.
  environment_.Set("PACEMARK_DEMO_SECONDS", "4");
  RunResult quiet = Run({Game()});
  ASSERT_TRUE(quiet.finished) << quiet.output;
  EXPECT_FALSE(FileExists(folder_ / "pacemark.txt"));

  RunResult logged = Run({"/l:ON", Game()});
  ASSERT_TRUE(logged.finished) << logged.output;
  EXPECT_EQ(logged.lines, Expected(Game()));
  std::string log = ReadFileText(folder_ / "pacemark.txt");
  int lines = 0, wellFormed = 0;
  for (size_t at = 0; at < log.size();) {
    size_t end = log.find('\n', at);
    std::string line = log.substr(at, end == std::string::npos ? std::string::npos : end - at);
    at = end == std::string::npos ? log.size() : end + 1;
    LogLine parsed;
    ++lines;
    if (ParseLogLine(line, &parsed) == LogLineFault::kNone) ++wellFormed;
  }
  // About 3 s of paced frames at 30 after the hand-off; half a second is plenty to show it fills.
  EXPECT_GT(lines, 15);
  EXPECT_LE(lines, std::atoi(Report()["total_frames"].c_str()));
  EXPECT_EQ(wellFormed, lines) << log.substr(0, 400);
}

// The launcher on a console of the test's own, whose input the test writes.
class KeyPrompt : public GameRun {
 protected:
  void SetUp() override {
    GameRun::SetUp();
    FreeConsole();
    ASSERT_TRUE(AllocConsole()) << GetLastError();
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    console_ = CreateFileA("CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                           OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(console_, INVALID_HANDLE_VALUE);
    FlushConsoleInputBuffer(console_);
  }
  void TearDown() override {
    if (console_ != INVALID_HANDLE_VALUE) CloseHandle(console_);
    FreeConsole();
  }
  static void PressKey(HANDLE console) {
    INPUT_RECORD records[2] = {};
    for (int i = 0; i < 2; ++i) {
      records[i].EventType = KEY_EVENT;
      records[i].Event.KeyEvent.bKeyDown = i == 0;
      records[i].Event.KeyEvent.wRepeatCount = 1;
      records[i].Event.KeyEvent.wVirtualKeyCode = VK_RETURN;
      records[i].Event.KeyEvent.uChar.AsciiChar = '\r';
    }
    DWORD written = 0;
    WriteConsoleInputA(console, records, 2, &written);
  }
  static double CpuMs(HANDLE process) {
    FILETIME created, exited, kernel, user;
    GetProcessTimes(process, &created, &exited, &kernel, &user);
    auto ms = [](FILETIME t) { return (static_cast<double>(t.dwHighDateTime) * 4294967296.0 + t.dwLowDateTime) / 1e4; };
    return ms(kernel) + ms(user);
  }

  HANDLE console_ = INVALID_HANDLE_VALUE;
};

struct PromptWatch {
  HANDLE console;
  bool stillWaiting = false;
  double cpuMs = 0;
  DWORD keyAt = 0;
};

TEST_F(KeyPrompt, AKeyWrittenAfterThePromptEndsTheLauncher) {
  PromptWatch watch{console_};
  RunRequest request;
  request.arguments = {Game()};
  request.currentDirectory = folder_.path();
  request.input = console_;
  request.waitFor = "Press a key to quit.";
  request.context = &watch;
  request.onSeen = [](void* context, HANDLE process) {
    auto* w = static_cast<PromptWatch*>(context);
    double before = CpuMs(process);
    // Still there two seconds on, and idle meanwhile: the wait blocks.
    w->stillWaiting = WaitForSingleObject(process, 2000) == WAIT_TIMEOUT;
    w->cpuMs = CpuMs(process) - before;
    w->keyAt = GetTickCount();
    PressKey(w->console);
  };
  RunResult run = RunLauncher(request);
  ASSERT_TRUE(run.finished) << run.output;
  EXPECT_TRUE(watch.stillWaiting);
  EXPECT_LT(watch.cpuMs, 700.0) << "the key wait burns the processor";
  EXPECT_EQ(run.lines, Expected(Game()));
  EXPECT_EQ(run.exitCode, 0u);
}

TEST_F(KeyPrompt, TheConsoleTitleIsSetAlsoWhenOnlyTheUsageFollows) {
  SetConsoleTitleA("before");
  RunRequest request;
  request.currentDirectory = folder_.path();
  request.input = console_;
  RunResult run = RunLauncher(request);
  ASSERT_TRUE(run.finished) << run.output;
  EXPECT_EQ(run.exitCode, 9001u);
  char title[256] = "";
  GetConsoleTitleA(title, sizeof title);
  EXPECT_STREQ(title, "Pacemark V0.2");
}

// The whole screen buffer up to the cursor, rows joined as they stand, so
// that a line wrapped at the buffer's width reads on unbroken.
std::wstring ScreenText(HANDLE screen) {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!GetConsoleScreenBufferInfo(screen, &info)) return L"";
  std::wstring text(static_cast<size_t>(info.dwSize.X) * (info.dwCursorPosition.Y + 1), L' ');
  DWORD got = 0;
  ReadConsoleOutputCharacterW(screen, text.data(), static_cast<DWORD>(text.size()), COORD{0, 0}, &got);
  text.resize(got);
  return text;
}

std::wstring WideFromAnsi(const std::string& text) {
  std::wstring wide(text.size() + 1, L'\0');
  const int length = MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, wide.data(), static_cast<int>(wide.size()));
  wide.resize(length > 0 ? static_cast<size_t>(length - 1) : 0);
  return wide;
}

TEST_F(KeyPrompt, APathWithAccentsShowsOnTheConsoleAsItIs) {
  // The console reads bytes in its own code page (OEM, 437 here), not in the
  // ANSI one the path comes in: written as bytes, "été" shows as "ΘtΘ".
  // (Wine's C runtime converts console output itself; Windows' does not.)
  const std::string game = folder_ / "\xE9t\xE9\\DemoGame.exe";
  ASSERT_TRUE(CreateDirectoryA((folder_ / "\xE9t\xE9").c_str(), nullptr));
  ASSERT_TRUE(CopyFromBin("DemoGame.exe", game));
  wchar_t wideGame[MAX_PATH] = L"";
  ASSERT_GT(MultiByteToWideChar(CP_ACP, 0, game.c_str(), -1, wideGame, MAX_PATH), 0);
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE screen = CreateFileA("CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                              OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(screen, INVALID_HANDLE_VALUE);

  std::string commandLine = "\"" + BinDir() + "\\Pacemark.exe\" \"" + game + "\"";
  STARTUPINFOA si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = console_;
  si.hStdOutput = screen;
  si.hStdError = screen;
  PROCESS_INFORMATION pi{};
  ASSERT_TRUE(
      CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, folder_.path().c_str(), &si, &pi))
      << GetLastError();
  const std::wstring prompt = L"Press a key to quit.";
  std::wstring text;
  for (DWORD start = GetTickCount(); GetTickCount() - start < 60000; Sleep(100)) {
    text = ScreenText(screen);
    if (text.find(prompt) != std::wstring::npos) break;
  }
  PressKey(console_);
  const bool ended = WaitForSingleObject(pi.hProcess, 30000) == WAIT_OBJECT_0;
  if (!ended) TerminateProcess(pi.hProcess, 0xDEAD);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  CloseHandle(screen);
  EXPECT_TRUE(ended);
  EXPECT_NE(text.find(prompt), std::wstring::npos);
  const std::wstring starting = L"Starting: " + std::wstring(wideGame);
  EXPECT_NE(text.find(starting), std::wstring::npos) << "no line \"Starting: <path>\" on the screen";
}

TEST_F(KeyPrompt, APathInAnyScriptShowsOnTheConsoleAsItIs) {
  // Characters no ANSI code page holds all together: the console gets UTF-16.
  const std::wstring folder = WideFromAnsi(folder_.path()) + L"\\\u0418\u0433\u0440\u044b \u03a9 \u6f22\u5b57 \u00e9";
  ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
  const std::wstring game = folder + L"\\\u0438\u0433\u0440\u0430.exe";
  ASSERT_TRUE(CopyFileW(WideFromAnsi(BinDir() + "\\DemoGame.exe").c_str(), game.c_str(), FALSE));
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE screen = CreateFileA("CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                              OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(screen, INVALID_HANDLE_VALUE);
  std::wstring commandLine = L"\"" + WideFromAnsi(BinDir() + "\\Pacemark.exe") + L"\" \"" + game + L"\" \u0416 \u6f22";
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = console_;
  si.hStdOutput = screen;
  si.hStdError = screen;
  PROCESS_INFORMATION pi{};
  ASSERT_TRUE(CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr,
                             WideFromAnsi(folder_.path()).c_str(), &si, &pi))
      << GetLastError();
  const std::wstring prompt = L"Press a key to quit.";
  std::wstring text;
  for (DWORD start = GetTickCount(); GetTickCount() - start < 60000; Sleep(100)) {
    text = ScreenText(screen);
    if (text.find(prompt) != std::wstring::npos) break;
  }
  PressKey(console_);
  const bool ended = WaitForSingleObject(pi.hProcess, 30000) == WAIT_OBJECT_0;
  if (!ended) TerminateProcess(pi.hProcess, 0xDEAD);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  CloseHandle(screen);
  EXPECT_TRUE(ended);
  EXPECT_NE(text.find(prompt), std::wstring::npos);
  EXPECT_NE(text.find(L"Starting: " + game), std::wstring::npos) << "no line \"Starting: <path>\" on the screen";
}

TEST_F(KeyPrompt, AKeyPressedWhileTheGameRunsEndsItRightAfterThePrompt) {
  environment_.Set("PACEMARK_DEMO_SECONDS", "3");
  environment_.Set("PACEMARK_DEMO_EXIT_CODE", "42");
  PromptWatch watch{console_};
  RunRequest request;
  request.arguments = {Game()};
  request.currentDirectory = folder_.path();
  request.input = console_;
  request.waitFor = "Starting: ";
  request.context = &watch;
  request.onSeen = [](void* context, HANDLE) { PressKey(static_cast<PromptWatch*>(context)->console); };
  request.timeoutMs = 60000;
  RunResult run = RunLauncher(request);
  ASSERT_TRUE(run.finished) << run.output;
  EXPECT_EQ(run.lines, Expected(Game()));
  EXPECT_EQ(run.exitCode, 42u);
}

TEST_F(GameRun, WithoutAConsoleItEndsAfterThePrompt) {
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE readEnd, writeEnd;
  ASSERT_TRUE(CreatePipe(&readEnd, &writeEnd, &inherit, 0));
  // Standard input a pipe that stays open and never delivers anything.
  RunRequest request;
  request.arguments = {Game()};
  request.currentDirectory = folder_.path();
  request.input = readEnd;
  request.timeoutMs = 60000;
  environment_.Set("PACEMARK_DEMO_EXIT_CODE", "7");
  RunResult run = RunLauncher(request);
  CloseHandle(readEnd);
  CloseHandle(writeEnd);
  ASSERT_TRUE(run.finished) << "hangs at the prompt: " << run.output;
  EXPECT_EQ(run.lines, Expected(Game()));
  EXPECT_EQ(run.exitCode, 7u);
}

}  // namespace
