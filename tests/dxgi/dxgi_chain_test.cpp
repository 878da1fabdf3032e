// The demo game's Direct3D 10 and 11 renderers with the real libraries,
// started as the launcher starts them: every way to a swap chain is paced
// once per presented frame, through a resize or a new swap chain too.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "dxgi_harness.h"
#include "paced_run.h"

namespace {

struct ChainCase {
  const char* name;
  const char* renderer;
  const char* path;
};
void PrintTo(const ChainCase& c, std::ostream* out) { *out << c.name; }

class DxgiChain : public ::testing::TestWithParam<ChainCase> {};

// At 20 fps a frame paced twice would take 100 ms and an unpaced one a few;
// the log has one line per pacing step, never more than the frames shown.
TEST_P(DxgiChain, HoldsTheRatePacingEachFrameOnce) {
  const ChainCase& c = GetParam();
  DxgiSession s(Settings{{"PACEMARK_DEMO_RENDERER", c.renderer},
                         {"PACEMARK_DEMO_DXGI_PATH", c.path},
                         {"PACEMARK_DEMO_SECONDS", "4"},
                         {"PACEMARK_DEMO_WARMUP_SECONDS", "1"},
                         {"PACEMARK_DEMO_EXIT_CODE", "9001"}});
  ASSERT_DXGI_SESSION(s);
  s.hook.Command(CMD_SET_RATE, 20);
  s.hook.Command(CMD_LOG_OPEN);
  const int32_t clockAtStart = s.hook.record()->clockMs;
  ASSERT_TRUE(s.game.WaitExit(60000));
  EXPECT_EQ(s.game.ExitCode(), 9001u);
  const Report report = s.game.Report();
  EXPECT_EQ(ReportText(report, "renderer"), c.renderer);
  EXPECT_EQ(ReportText(report, "dxgi_path"), c.path);
  EXPECT_EQ(ReportText(report, "hook_loaded"), "1");
  EXPECT_EQ(ReportText(report, "present_failures"), "0");
  EXPECT_GT(ReportNumber(report, "frames"), 40);
  ExpectFramesAt20(report);
  // The record's clock ran with the game's frames: about three seconds' worth.
  EXPECT_GT(s.hook.record()->clockMs - clockAtStart, 2000);
  ExpectMeasuredAt20(s.hook.record());
  const int lines = CountLogLines(s.folder.Path("pacemark.txt"));
  EXPECT_GT(lines, 40);
  EXPECT_LE(lines, ReportNumber(report, "total_frames"));
}

INSTANTIATE_TEST_SUITE_P(Paths, DxgiChain,
                         ::testing::Values(ChainCase{"D3D10DeviceAndSwapChain", "D3D10", "chain"},
                                           ChainCase{"D3D10Factory", "D3D10", "factory"},
                                           ChainCase{"D3D10Factory1", "D3D10", "factory1"},
                                           ChainCase{"D3D10ForHwndPresent1", "D3D10", "hwnd"},
                                           ChainCase{"D3D11DeviceAndSwapChain", "D3D11", "chain"},
                                           ChainCase{"D3D11Factory", "D3D11", "factory"},
                                           ChainCase{"D3D11Factory1", "D3D11", "factory1"},
                                           ChainCase{"D3D11ForHwndPresent1", "D3D11", "hwnd"}),
                         [](const ::testing::TestParamInfo<ChainCase>& info) { return std::string(info.param.name); });

struct EdgeCase {
  const char* name;
  Settings settings;
  int resizes;
  int recreates;
  int swapChains;
  bool failFirst;
};
void PrintTo(const EdgeCase& c, std::ostream* out) { *out << c.name; }

class DxgiChainEdges : public ::testing::TestWithParam<EdgeCase> {};

// The change comes at frame 10, inside the warm-up, so every measured frame
// presents through the resized or new swap chain.
TEST_P(DxgiChainEdges, KeepsPacingEveryPresent) {
  const EdgeCase& c = GetParam();
  Settings settings = c.settings;
  settings.emplace_back("PACEMARK_DEMO_SECONDS", "4");
  settings.emplace_back("PACEMARK_DEMO_WARMUP_SECONDS", "1");
  DxgiSession s(settings);
  ASSERT_DXGI_SESSION(s);
  s.hook.Command(CMD_SET_RATE, 20);
  ASSERT_TRUE(s.game.WaitExit(60000));
  EXPECT_EQ(s.game.ExitCode(), 0u);
  const Report report = s.game.Report();
  ASSERT_EQ(ReportText(report, "devices_created"), "1");
  EXPECT_EQ(ReportNumber(report, "resize_done"), c.resizes);
  EXPECT_EQ(ReportNumber(report, "recreate_done"), c.recreates);
  EXPECT_EQ(ReportText(report, "change_failures"), "0");
  EXPECT_EQ(ReportText(report, "present_failures"), "0");
  ExpectFramesAt20(report);
  if (c.swapChains == 2) ExpectPacedInTurn(report);
  if (c.failFirst) {
    // A swap chain of no buffers, refused by DXGI itself, and the refusal reaches the game.
    EXPECT_EQ(ReportText(report, "failed_device_hr"), "0x887a0001");  // DXGI_ERROR_INVALID_CALL
  }
}

INSTANTIATE_TEST_SUITE_P(
    Changes, DxgiChainEdges,
    ::testing::Values(EdgeCase{"D3D10ResizedSwapChain",
                               {{"PACEMARK_DEMO_RENDERER", "D3D10"}, {"PACEMARK_DEMO_RESIZE_AT_FRAME", "10"}},
                               1,
                               0,
                               1,
                               false},
                      EdgeCase{"D3D11Factory1ResizedSwapChain",
                               {{"PACEMARK_DEMO_RENDERER", "D3D11"},
                                {"PACEMARK_DEMO_DXGI_PATH", "factory1"},
                                {"PACEMARK_DEMO_RESIZE_AT_FRAME", "10"}},
                               1,
                               0,
                               1,
                               false},
                      EdgeCase{"D3D10FactoryRecreatedSwapChain",
                               {{"PACEMARK_DEMO_RENDERER", "D3D10"},
                                {"PACEMARK_DEMO_DXGI_PATH", "factory"},
                                {"PACEMARK_DEMO_RECREATE_AT_FRAME", "10"}},
                               0,
                               1,
                               1,
                               false},
                      EdgeCase{"D3D11RecreatedDeviceAndSwapChain",
                               {{"PACEMARK_DEMO_RENDERER", "D3D11"}, {"PACEMARK_DEMO_RECREATE_AT_FRAME", "10"}},
                               0,
                               1,
                               1,
                               false},
                      EdgeCase{"D3D11HwndRecreatedThenResized",
                               {{"PACEMARK_DEMO_RENDERER", "D3D11"},
                                {"PACEMARK_DEMO_DXGI_PATH", "hwnd"},
                                {"PACEMARK_DEMO_RECREATE_AT_FRAME", "10"},
                                {"PACEMARK_DEMO_RESIZE_AT_FRAME", "20"}},
                               1,
                               1,
                               1,
                               false},
                      EdgeCase{"D3D11TwoSwapChainsInTurn",
                               {{"PACEMARK_DEMO_RENDERER", "D3D11"}, {"PACEMARK_DEMO_DEVICES", "2"}},
                               0,
                               0,
                               2,
                               false},
                      EdgeCase{"D3D10TwoFactoriesTwoSwapChains",
                               {{"PACEMARK_DEMO_RENDERER", "D3D10"},
                                {"PACEMARK_DEMO_DXGI_PATH", "factory1"},
                                {"PACEMARK_DEMO_CREATE_TWICE", "1"},
                                {"PACEMARK_DEMO_DEVICES", "2"}},
                               0,
                               0,
                               2,
                               false},
                      EdgeCase{"D3D10FailingSwapChainFirst",
                               {{"PACEMARK_DEMO_RENDERER", "D3D10"}, {"PACEMARK_DEMO_FAIL_FIRST_DEVICE", "1"}},
                               0,
                               0,
                               1,
                               true},
                      // Direct3D 12: a flip-model swap chain made on the command queue.
                      EdgeCase{"D3D12FlipSwapChainOnQueue", {{"PACEMARK_DEMO_RENDERER", "D3D12"}}, 0, 0, 1, false},
                      EdgeCase{"D3D12ResizedSwapChain",
                               {{"PACEMARK_DEMO_RENDERER", "D3D12"}, {"PACEMARK_DEMO_RESIZE_AT_FRAME", "10"}},
                               1,
                               0,
                               1,
                               false},
                      EdgeCase{"D3D12RecreatedDeviceAndSwapChain",
                               {{"PACEMARK_DEMO_RENDERER", "D3D12"}, {"PACEMARK_DEMO_RECREATE_AT_FRAME", "10"}},
                               0,
                               1,
                               1,
                               false},
                      EdgeCase{"D3D12TwoSwapChainsInTurn",
                               {{"PACEMARK_DEMO_RENDERER", "D3D12"}, {"PACEMARK_DEMO_DEVICES", "2"}},
                               0,
                               0,
                               2,
                               false},
                      EdgeCase{"D3D12FailingSwapChainFirst",
                               {{"PACEMARK_DEMO_RENDERER", "D3D12"}, {"PACEMARK_DEMO_FAIL_FIRST_DEVICE", "1"}},
                               0,
                               0,
                               1,
                               true},
                      EdgeCase{"D3D11FactoryFailingSwapChainFirst",
                               {{"PACEMARK_DEMO_RENDERER", "D3D11"},
                                {"PACEMARK_DEMO_DXGI_PATH", "factory"},
                                {"PACEMARK_DEMO_FAIL_FIRST_DEVICE", "1"}},
                               0,
                               0,
                               1,
                               true}),
    [](const ::testing::TestParamInfo<EdgeCase>& info) { return std::string(info.param.name); });

}  // namespace
