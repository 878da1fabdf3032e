// The demo game drawing with Direct3D 8, started as the launcher starts it
// with Pacemark_D3D8.dll.
#include <gtest/gtest.h>

#include "chain_harness.h"

namespace {

constexpr const char* kLibrary = "Pacemark_D3D8.dll";

struct EdgeCase {
  const char* name;
  Settings settings;
  int devices;
};

class D3D8Chain : public ::testing::TestWithParam<EdgeCase> {};

// Every Present of every device runs the pacing step once, whatever the
// order in which objects and devices came to be or what happened between frames.
TEST_P(D3D8Chain, EveryPresentIsPacedOnce) {
  Settings settings = GetParam().settings;
  settings.emplace_back("PACEMARK_DEMO_RENDERER", "D3D8");
  settings.emplace_back("PACEMARK_DEMO_SECONDS", "4");
  settings.emplace_back("PACEMARK_DEMO_WARMUP_SECONDS", "1");
  settings.emplace_back("PACEMARK_DEMO_EXIT_CODE", "4242");
  Session s(settings, kLibrary);
  ASSERT_SESSION(s);
  s.hook.Command(CMD_SET_RATE, 20);
  ASSERT_TRUE(s.game.WaitExit(60000));
  EXPECT_EQ(s.game.ExitCode(), 4242u);
  const auto report = s.game.Report();
  ASSERT_EQ(report.at("renderer"), "D3D8");
  ASSERT_EQ(report.at("devices_created"), "1");
  EXPECT_EQ(report.at("hook_loaded"), "1");
  EXPECT_EQ(report.at("create_device_hr"), "0x00000000");
  EXPECT_EQ(report.at("present_failures"), "0");
  // 50 ms per frame; a frame paced twice would show as about 100.
  EXPECT_GT(ReportNumber(report, "mean_ms"), 42);
  EXPECT_LT(ReportNumber(report, "mean_ms"), 75);
  EXPECT_GE(s.hook.record()->measuredFps, 13);
  EXPECT_LE(s.hook.record()->measuredFps, 21);
  if (GetParam().devices == 2) {
    // In turn: the same number of paced frames each.
    const double first = ReportNumber(report, "frames_device0");
    const double second = ReportNumber(report, "frames_device1");
    EXPECT_GT(second, 20);
    EXPECT_LE(first - second, 1);
    EXPECT_GE(first - second, 0);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Chain, D3D8Chain,
    ::testing::Values(EdgeCase{"OneDevice", {}, 1},
                      EdgeCase{"TwoDirect3DObjects", {{"PACEMARK_DEMO_CREATE_TWICE", "1"}}, 1},
                      EdgeCase{"TwoDevicesInTurn", {{"PACEMARK_DEMO_DEVICES", "2"}}, 2},
                      EdgeCase{"TwoObjectsTwoDevices",
                               {{"PACEMARK_DEMO_CREATE_TWICE", "1"}, {"PACEMARK_DEMO_DEVICES", "2"}},
                               2}),
    [](const ::testing::TestParamInfo<EdgeCase>& info) { return std::string(info.param.name); });

// A device Reset between frames (the game's answer to a lost device or a new
// mode): the game keeps its own results and the pacing goes on at the rate.
TEST(D3D8ChainReset, ResetBetweenFramesKeepsPacingAndResultsPassThrough) {
  Session s(Settings{{"PACEMARK_DEMO_RENDERER", "D3D8"},
                     {"PACEMARK_DEMO_SECONDS", "5"},
                     {"PACEMARK_DEMO_WARMUP_SECONDS", "1"},
                     // At 20 fps, about two seconds in: inside the measured part.
                     {"PACEMARK_DEMO_RESET_AT_FRAME", "45"}},
            kLibrary);
  ASSERT_SESSION(s);
  s.hook.Command(CMD_SET_RATE, 20);
  ASSERT_TRUE(s.game.WaitExit(60000));
  EXPECT_EQ(s.game.ExitCode(), 0u);
  const auto report = s.game.Report();
  ASSERT_EQ(report.at("devices_created"), "1");
  EXPECT_EQ(report.at("resets"), "1");
  EXPECT_EQ(report.at("reset_failures"), "0");
  EXPECT_EQ(report.at("present_failures"), "0");
  EXPECT_GT(ReportNumber(report, "frames"), 60);
  EXPECT_GT(ReportNumber(report, "mean_ms"), 42);
  EXPECT_LT(ReportNumber(report, "mean_ms"), 75);
  // No stall or burst around the Reset beyond what a loaded machine does anyway.
  EXPECT_LT(ReportNumber(report, "max_ms"), 400);
  // Still paced at the end: the game's copy measured the rate after the Reset.
  EXPECT_GE(s.hook.record()->measuredFps, 13);
  EXPECT_LE(s.hook.record()->measuredFps, 21);
}

// A device creation that fails reaches the game with its own result; the
// Present hook waits for the creation that succeeds.
TEST(D3D8ChainFailure, FailingCreateDeviceResultPassesThrough) {
  Session s(Settings{{"PACEMARK_DEMO_RENDERER", "D3D8"},
                     {"PACEMARK_DEMO_SECONDS", "4"},
                     {"PACEMARK_DEMO_WARMUP_SECONDS", "1"},
                     {"PACEMARK_DEMO_FAIL_FIRST_DEVICE", "1"}},
            kLibrary);
  ASSERT_SESSION(s);
  s.hook.Command(CMD_SET_RATE, 20);
  ASSERT_TRUE(s.game.WaitExit(60000));
  const auto report = s.game.Report();
  EXPECT_EQ(report.at("failed_device_hr"), "0x8876086c");  // D3DERR_INVALIDCALL
  ASSERT_EQ(report.at("devices_created"), "1");
  EXPECT_GT(ReportNumber(report, "mean_ms"), 42);
  EXPECT_LT(ReportNumber(report, "mean_ms"), 75);
}

}  // namespace
