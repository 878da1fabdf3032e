// The demo game drawing with Direct3D 8 or 9, started as the launcher starts
// it with the renderer's hook library: every Present of every device is paced
// once, whatever the order in which objects and devices came to be or what
// happened between frames, and the game's own results pass through.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "chain_harness.h"
#include "paced_run.h"

namespace {

struct Renderer {
  const char* name;  // as PACEMARK_DEMO_RENDERER spells it
  const char* library;
};
constexpr Renderer kRenderers[] = {{"D3D9", "Pacemark_D3D9.dll"}, {"D3D8", "Pacemark_D3D8.dll"}};
void PrintTo(const Renderer& r, std::ostream* out) { *out << r.name; }

struct EdgeCase {
  const char* name;
  Settings settings;
  int devices;
  bool failFirstDevice;
  bool resetBetweenFrames;
};

const EdgeCase kEdges[] = {
    {"OneDevice", {}, 1, false, false},
    {"TwoDirect3DObjects", {{"PACEMARK_DEMO_CREATE_TWICE", "1"}}, 1, false, false},
    {"TwoDevicesInTurn", {{"PACEMARK_DEMO_DEVICES", "2"}}, 2, false, false},
    {"TwoObjectsTwoDevices", {{"PACEMARK_DEMO_CREATE_TWICE", "1"}, {"PACEMARK_DEMO_DEVICES", "2"}}, 2, false, false},
    // The Present hook waits for the creation that succeeds.
    {"FailingCreateDeviceFirst", {{"PACEMARK_DEMO_FAIL_FIRST_DEVICE", "1"}}, 1, true, false},
    // The game's answer to a lost device or a new mode; at 20 fps about two
    // seconds in, inside the measured part.
    {"ResetBetweenFrames", {{"PACEMARK_DEMO_RESET_AT_FRAME", "45"}}, 1, false, true},
};

void PrintTo(const EdgeCase& c, std::ostream* out) { *out << c.name; }

class D3DChain : public ::testing::TestWithParam<std::tuple<Renderer, EdgeCase>> {};

TEST_P(D3DChain, EveryPresentIsPacedOnce) {
  const Renderer& r = std::get<0>(GetParam());
  const EdgeCase& c = std::get<1>(GetParam());
  Settings settings = c.settings;
  settings.emplace_back("PACEMARK_DEMO_RENDERER", r.name);
  settings.emplace_back("PACEMARK_DEMO_SECONDS", c.resetBetweenFrames ? "5" : "4");
  settings.emplace_back("PACEMARK_DEMO_WARMUP_SECONDS", "1");
  settings.emplace_back("PACEMARK_DEMO_EXIT_CODE", "4242");
  Session s(settings, r.library);
  ASSERT_SESSION(s);
  s.hook.Command(CMD_SET_RATE, 20);
  ASSERT_TRUE(s.game.WaitExit(60000));
  EXPECT_EQ(s.game.ExitCode(), 4242u);
  const auto report = s.game.Report();
  ASSERT_EQ(report.at("renderer"), r.name);
  ASSERT_EQ(report.at("devices_created"), "1");
  EXPECT_EQ(report.at("hook_loaded"), "1");
  EXPECT_EQ(report.at("create_device_hr"), "0x00000000");
  EXPECT_EQ(report.at("present_failures"), "0");
  ExpectFramesAt20(report);
  ExpectMeasuredAt20(s.hook.record());
  if (c.devices == 2) ExpectPacedInTurn(report);
  // The failed creation reached the game with its own result.
  EXPECT_EQ(report.at("failed_device_hr"), c.failFirstDevice ? "0x8876086c" : "0x00000000");  // D3DERR_INVALIDCALL
  if (c.resetBetweenFrames) {
    EXPECT_EQ(report.at("resets"), "1");
    EXPECT_EQ(report.at("reset_failures"), "0");
    EXPECT_GT(ReportNumber(report, "frames"), 60);
    // No stall or burst around the Reset beyond what a loaded machine does anyway.
    EXPECT_LT(ReportNumber(report, "max_ms"), 400);
  }
}

// Every way a Direct3D 9 or 8 frame is shown, alone and with two windows
// in turn: each present is one paced frame (two swap chains presented one
// after the other are two frames, as two devices are), and the counter
// shows on its window.
struct PresentPath {
  const char* name;
  Renderer renderer;
  const char* path;  // PACEMARK_DEMO_D3D_PRESENT
  int windows;
};

const PresentPath kPresentPaths[] = {
    {"D3D9_ImplicitChain", kRenderers[0], "chain", 1},
    {"D3D9_ImplicitChainsInTurn", kRenderers[0], "chain", 2},
    {"D3D9_AdditionalChain", kRenderers[0], "additional", 1},
    {"D3D9_TwoChainsOfOneDeviceInTurn", kRenderers[0], "additional", 2},
    {"D3D9_PresentEx", kRenderers[0], "ex", 1},
    {"D3D9_PresentExInTurn", kRenderers[0], "ex", 2},
    {"D3D8_AdditionalChain", kRenderers[1], "additional", 1},
    {"D3D8_TwoChainsOfOneDeviceInTurn", kRenderers[1], "additional", 2},
};

void PrintTo(const PresentPath& p, std::ostream* out) { *out << p.name; }

class D3DPresentPath : public ::testing::TestWithParam<PresentPath> {};

TEST_P(D3DPresentPath, EveryPresentIsPacedOnceAndShowsTheCounter) {
  const PresentPath& p = GetParam();
  Session s({{"PACEMARK_DEMO_RENDERER", p.renderer.name},
             {"PACEMARK_DEMO_D3D_PRESENT", p.path},
             {"PACEMARK_DEMO_DEVICES", std::to_string(p.windows)},
             {"PACEMARK_DEMO_SECONDS", "4"},
             {"PACEMARK_DEMO_WARMUP_SECONDS", "1"},
             {"PACEMARK_DEMO_EXIT_CODE", "4242"}},
            p.renderer.library);
  ASSERT_SESSION(s);
  const std::vector<HWND> windows = s.game.Windows();
  s.hook.Command(CMD_SET_RATE, 20);
  s.hook.Command(CMD_DISPLAY_ON);
  ASSERT_TRUE(s.game.WaitExit(60000));
  EXPECT_EQ(s.game.ExitCode(), 4242u);
  const auto report = s.game.Report();
  ASSERT_EQ(report.at("d3d_present"), p.path);
  ASSERT_EQ(report.at("devices_created"), "1") << report.at("create_device_hr");
  EXPECT_EQ(report.at("present_failures"), "0");
  ExpectFramesAt20(report);
  ExpectMeasuredAt20(s.hook.record());
  if (p.windows == 2) ExpectPacedInTurn(report);
  // The counter was drawn for a window of the game's (into the frame, or by
  // GDI on the window): read from the record, since another test's window
  // may cover this one's pixels.
  const HWND shown = s.hook.record()->overlayWindow;
  EXPECT_NE(shown, nullptr) << "no counter";
  EXPECT_NE(std::find(windows.begin(), windows.end(), shown), windows.end()) << "the counter on another window";
}

INSTANTIATE_TEST_SUITE_P(Paths, D3DPresentPath, ::testing::ValuesIn(kPresentPaths),
                         [](const ::testing::TestParamInfo<PresentPath>& info) {
                           return std::string(info.param.name);
                         });

// How a game may leave Direct3D at its exit. Whatever state its devices
// are in, the game ends as it would without us: its own exit code, no
// access violation in the process's teardown.
struct ExitCase {
  const char* name;
  Settings settings;
  bool resetFails;
};

const ExitCase kExits[] = {
    {"LeakedDevice", {{"PACEMARK_DEMO_LEAK_AT_EXIT", "1"}}, false},
    {"LeakedAfterReset", {{"PACEMARK_DEMO_LEAK_AT_EXIT", "1"}, {"PACEMARK_DEMO_RESET_AT_FRAME", "30"}}, false},
    {"ReleasedAfterFailedReset", {{"PACEMARK_DEMO_FAIL_RESET", "1"}, {"PACEMARK_DEMO_RESET_AT_FRAME", "30"}}, true},
    {"LeakedAfterFailedReset",
     {{"PACEMARK_DEMO_FAIL_RESET", "1"}, {"PACEMARK_DEMO_RESET_AT_FRAME", "30"}, {"PACEMARK_DEMO_LEAK_AT_EXIT", "1"}},
     true},
    {"TwoLeakedAfterFailedReset",
     {{"PACEMARK_DEMO_FAIL_RESET", "1"},
      {"PACEMARK_DEMO_RESET_AT_FRAME", "30"},
      {"PACEMARK_DEMO_LEAK_AT_EXIT", "1"},
      {"PACEMARK_DEMO_DEVICES", "2"}},
     true},
};

void PrintTo(const ExitCase& c, std::ostream* out) { *out << c.name; }

class D3DExit : public ::testing::TestWithParam<std::tuple<Renderer, ExitCase>> {};

// The counter is due on every frame (the rate line too), so the frame text
// has made its texture and state block when the Reset comes.
TEST_P(D3DExit, GameEndsWithItsOwnExitCode) {
  const Renderer& r = std::get<0>(GetParam());
  const ExitCase& c = std::get<1>(GetParam());
  Settings settings = c.settings;
  settings.emplace_back("PACEMARK_DEMO_RENDERER", r.name);
  settings.emplace_back("PACEMARK_DEMO_SECONDS", "3");
  settings.emplace_back("PACEMARK_DEMO_COUNT_PIXELS", "1");
  settings.emplace_back("PACEMARK_DEMO_EXIT_CODE", "4242");
  Session s(settings, r.library);
  ASSERT_SESSION(s);
  s.hook.Command(CMD_DISPLAY_ON);
  s.hook.Command(CMD_SET_RATE, 30);
  ASSERT_TRUE(s.game.WaitExit(60000));
  EXPECT_EQ(s.game.ExitCode(), 4242u) << std::hex << "exit code 0x" << s.game.ExitCode();
  const auto report = s.game.Report();
  ASSERT_EQ(report.at("renderer"), r.name);
  EXPECT_GT(ReportNumber(report, "frames"), 20);
  if (report.count("resets")) EXPECT_EQ(report.at("reset_failures"), c.resetFails ? report.at("resets") : "0");
}

INSTANTIATE_TEST_SUITE_P(Exit, D3DExit,
                         ::testing::Combine(::testing::ValuesIn(kRenderers), ::testing::ValuesIn(kExits)),
                         [](const ::testing::TestParamInfo<std::tuple<Renderer, ExitCase>>& info) {
                           return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
                         });

INSTANTIATE_TEST_SUITE_P(Chain, D3DChain,
                         ::testing::Combine(::testing::ValuesIn(kRenderers), ::testing::ValuesIn(kEdges)),
                         [](const ::testing::TestParamInfo<std::tuple<Renderer, EdgeCase>>& info) {
                           return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
                         });

}  // namespace
