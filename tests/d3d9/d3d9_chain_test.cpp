// The demo game with the D3D9 library, started as the launcher starts it:
// the rate, the exit code, the folder and the log. tests/hook/d3d_chain_test.cpp
// holds the chain's edge cases for Direct3D 8 and 9 alike.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include "chain_harness.h"
#include "log_line.h"
#include "paced_run.h"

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
  ExpectFramesAt20(report);
  EXPECT_GT(ReportNumber(report, "fps"), 13);
  EXPECT_LT(ReportNumber(report, "fps"), 23);
  // The game's copy measured the same rate into the shared record.
  ExpectMeasuredAt20(s.hook.record());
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

}  // namespace
