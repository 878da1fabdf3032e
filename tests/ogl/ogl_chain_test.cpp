// The demo game drawing with OpenGL, started as the launcher starts it with
// Pacemark_OGL.dll: each swap path and two windows presenting in turn.
#include <gtest/gtest.h>

#include <ostream>

#include "chain_harness.h"
#include "paced_run.h"

namespace {

constexpr const char* kLibrary = "Pacemark_OGL.dll";

struct ChainCase {
  const char* name;
  const char* swap;
  int devices;
};
// Named in ctest's listing by its name, not its bytes.
void PrintTo(const ChainCase& c, std::ostream* out) { *out << c.name; }

class OglChain : public ::testing::TestWithParam<ChainCase> {};

// At 20 fps a frame lasts 50 ms; paced twice, it would last 100.
TEST_P(OglChain, EveryFrameIsPacedOnce) {
  const ChainCase& c = GetParam();
  Session s(Settings{{"PACEMARK_DEMO_RENDERER", "OGL"},
                     {"PACEMARK_DEMO_GL_SWAP", c.swap},
                     {"PACEMARK_DEMO_DEVICES", std::to_string(c.devices)},
                     {"PACEMARK_DEMO_SECONDS", "4"},
                     {"PACEMARK_DEMO_WARMUP_SECONDS", "1"},
                     {"PACEMARK_DEMO_EXIT_CODE", "4242"}},
            kLibrary);
  ASSERT_SESSION(s);
  s.hook.Command(CMD_SET_RATE, 20);
  ASSERT_TRUE(s.game.WaitExit(60000));
  EXPECT_EQ(s.game.ExitCode(), 4242u);
  const auto report = s.game.Report();
  ASSERT_EQ(report.at("renderer"), "OGL");
  EXPECT_EQ(report.at("gl_swap"), c.swap);
  ASSERT_EQ(report.at("devices_created"), "1") << report.at("create_device_hr");
  EXPECT_EQ(report.at("hook_loaded"), "1");
  EXPECT_EQ(report.at("present_failures"), "0");
  EXPECT_GT(ReportNumber(report, "frames"), 40);
  ExpectFramesAt20(report);
  ExpectMeasuredAt20(s.hook.record());
  if (c.devices == 2) ExpectPacedInTurn(report);
}

INSTANTIATE_TEST_SUITE_P(Chain, OglChain,
                         ::testing::Values(ChainCase{"WglSwapBuffers", "wgl", 1}, ChainCase{"GdiSwapBuffers", "gdi", 1},
                                           ChainCase{"WglSwapLayerBuffers", "layer", 1},
                                           ChainCase{"TwoContextsInTurn", "wgl", 2},
                                           ChainCase{"TwoContextsInTurnThroughGdi", "gdi", 2}),
                         [](const ::testing::TestParamInfo<ChainCase>& info) { return std::string(info.param.name); });

// A context creation that fails first (no pixel format yet) reaches the game
// with its own error; the frames after the one that succeeds are paced.
TEST(OglChainFailure, FailingContextCreationPassesThrough) {
  Session s(Settings{{"PACEMARK_DEMO_RENDERER", "OGL"},
                     {"PACEMARK_DEMO_SECONDS", "4"},
                     {"PACEMARK_DEMO_WARMUP_SECONDS", "1"},
                     {"PACEMARK_DEMO_FAIL_FIRST_DEVICE", "1"}},
            kLibrary);
  ASSERT_SESSION(s);
  s.hook.Command(CMD_SET_RATE, 20);
  ASSERT_TRUE(s.game.WaitExit(60000));
  const auto report = s.game.Report();
  EXPECT_NE(report.at("failed_device_hr"), "0x00000000");
  ASSERT_EQ(report.at("devices_created"), "1");
  ExpectFramesAt20(report);
}

}  // namespace
