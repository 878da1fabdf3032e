// The demo game with the real libraries, started as the launcher starts it.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include "chain_harness.h"
#include "log_line.h"

namespace {

TEST(HookChain, HoldsTheGameAtTheRateSetThroughTimerEvent) {
  Session s(Settings{{"PACEMARK_DEMO_SECONDS", "5"}, {"PACEMARK_DEMO_WARMUP_SECONDS", "1"}});
  ASSERT_SESSION(s);
  s.hook.Command(CMD_SET_RATE, 20);
  ASSERT_TRUE(s.game.WaitExit(60000));
  EXPECT_EQ(s.game.ExitCode(), 0u);
  const auto report = s.game.Report();
  EXPECT_EQ(report.at("latchkit_loaded"), "1");
  EXPECT_EQ(report.at("hook_loaded"), "1");
  // Unpaced, the demo presents hundreds of frames per second.
  EXPECT_GT(ReportNumber(report, "frames"), 40);
  EXPECT_GT(ReportNumber(report, "mean_ms"), 42);
  EXPECT_LT(ReportNumber(report, "mean_ms"), 75);
  EXPECT_GT(ReportNumber(report, "fps"), 13);
  EXPECT_LT(ReportNumber(report, "fps"), 23);
  // The game's copy measured the same rate into the shared record.
  EXPECT_GE(s.hook.record()->measuredFps, 13);
  EXPECT_LE(s.hook.record()->measuredFps, 21);
}

TEST(HookChain, GameExitCodeAndFolderPassThrough) {
  Session s(Settings{{"PACEMARK_DEMO_SECONDS", "0.5"}, {"PACEMARK_DEMO_EXIT_CODE", "9001"}});
  ASSERT_SESSION(s);
  ASSERT_TRUE(s.game.WaitExit(60000));
  EXPECT_EQ(s.game.ExitCode(), 9001u);
  EXPECT_EQ(s.game.Report().at("cwd"), s.folder.folder());
}

// Each paced frame appends one line to the log beside the library; the game's
// process appends to the file that the test's CMD_LOG_OPEN created.
TEST(HookChain, LogsOneLinePerPacedFrame) {
  Session s(Settings{{"PACEMARK_DEMO_SECONDS", "30"}});
  ASSERT_SESSION(s);
  s.hook.Command(CMD_SET_RATE, 25);
  s.hook.Command(CMD_LOG_OPEN);
  const int32_t clockAtOpen = s.hook.record()->clockMs;
  Sleep(2000);
  ASSERT_TRUE(s.game.Close());
  const int32_t clockAtEnd = s.hook.record()->clockMs;
  const auto report = s.game.Report();

  FILE* log = fopen(s.folder.Path("pacemark.txt").c_str(), "r");
  ASSERT_NE(log, nullptr);
  char line[256];
  int lines = 0, badLines = 0;
  int64_t loggedMs = 0;
  while (fgets(line, sizeof line, log)) {
    const size_t length = strlen(line);
    LogLine parsed{};
    if (line[length - 1] != '\n' || ParseLogLine(std::string_view(line, length - 1), &parsed) != LogLineFault::kNone ||
        parsed.sleepMs < 0 || parsed.sleepMs > 100) {
      ++badLines;
      continue;
    }
    ++lines;
    loggedMs += parsed.frameMs + parsed.realSleepMs;
  }
  fclose(log);
  EXPECT_EQ(badLines, 0);
  // About two seconds at 25 fps, and no frame logged twice: the lines add up
  // to the pacing clock's advance (frames that started before the open at most
  // add their share of it).
  EXPECT_GT(lines, 25);
  EXPECT_LE(lines, ReportNumber(report, "total_frames"));
  EXPECT_GE(loggedMs, clockAtEnd - clockAtOpen - 100);
  EXPECT_LE(loggedMs, clockAtEnd);
}

struct EdgeCase {
  const char* name;
  Settings settings;
  int devices;
};

class HookChainEdges : public ::testing::TestWithParam<EdgeCase> {};

// Every Present of every device runs the pacing step, whatever the order in
// which objects and devices came to be.
TEST_P(HookChainEdges, EveryPresentIsPaced) {
  Settings settings = GetParam().settings;
  settings.emplace_back("PACEMARK_DEMO_SECONDS", "4");
  settings.emplace_back("PACEMARK_DEMO_WARMUP_SECONDS", "1");
  Session s(settings);
  ASSERT_SESSION(s);
  s.hook.Command(CMD_SET_RATE, 20);
  ASSERT_TRUE(s.game.WaitExit(60000));
  EXPECT_EQ(s.game.ExitCode(), 0u);
  const auto report = s.game.Report();
  ASSERT_EQ(report.at("devices_created"), "1");
  EXPECT_GT(ReportNumber(report, "mean_ms"), 42);
  EXPECT_LT(ReportNumber(report, "mean_ms"), 75);
  if (GetParam().devices == 2) {
    // In turn: the same number of paced frames each.
    const double first = ReportNumber(report, "frames_device0");
    const double second = ReportNumber(report, "frames_device1");
    EXPECT_GT(second, 20);
    EXPECT_LE(first - second, 1);
    EXPECT_GE(first - second, 0);
  }
  if (report.at("failed_device_hr") != "0x00000000") {
    EXPECT_EQ(report.at("failed_device_hr"), "0x8876086c");  // D3DERR_INVALIDCALL
  }
}

INSTANTIATE_TEST_SUITE_P(
    Chain, HookChainEdges,
    ::testing::Values(EdgeCase{"TwoDirect3DObjects", {{"PACEMARK_DEMO_CREATE_TWICE", "1"}}, 1},
                      EdgeCase{"FailingCreateDeviceFirst", {{"PACEMARK_DEMO_FAIL_FIRST_DEVICE", "1"}}, 1},
                      EdgeCase{"TwoDevicesInTurn", {{"PACEMARK_DEMO_DEVICES", "2"}}, 2},
                      EdgeCase{"TwoObjectsTwoDevices",
                               {{"PACEMARK_DEMO_CREATE_TWICE", "1"}, {"PACEMARK_DEMO_DEVICES", "2"}},
                               2}),
    [](const ::testing::TestParamInfo<EdgeCase>& info) { return std::string(info.param.name); });

}  // namespace
