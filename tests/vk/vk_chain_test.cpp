// The demo game's Vulkan renderer with the real libraries, started as the
// launcher starts them: each vkQueuePresentKHR call is paced once, whichever
// way the game reached it and whatever it did to its swap chains.
#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>
#include <string>

#include "chain_harness.h"
#include "paced_run.h"

namespace {

constexpr const char* kVkHookLibrary = hook_libraries::kVK;

std::string Text(const std::map<std::string, std::string>& report, const char* key) {
  const auto it = report.find(key);
  return it == report.end() ? "(missing)" : it->second;
}

int CountLogLines(const std::string& path) {
  FILE* log = fopen(path.c_str(), "r");
  if (!log) return -1;
  int lines = 0;
  for (int c; (c = fgetc(log)) != EOF;) lines += c == '\n';
  fclose(log);
  return lines;
}

struct VkCase {
  const char* name;
  Settings settings;
  int resizes = 0;
  int recreates = 0;
  bool twoSwapchains = false;
  bool joint = false;      // both swap chains in one present: one frame per pair
  bool failFirst = false;  // a device creation refused first
};
void PrintTo(const VkCase& c, std::ostream* out) { *out << c.name; }

class VkChain : public ::testing::TestWithParam<VkCase> {};

// At 20 fps a present paced twice would take 100 ms and an unpaced one a
// millisecond; the log has one line per pacing step. Changes come at frame
// 10, inside the warm-up, so every measured frame presents through the new
// swap chain (or device).
TEST_P(VkChain, PacesEachPresentOnce) {
  const VkCase& c = GetParam();
  Settings settings = c.settings;
  settings.emplace_back("PACEMARK_DEMO_RENDERER", "VK");
  settings.emplace_back("PACEMARK_DEMO_SECONDS", "4");
  settings.emplace_back("PACEMARK_DEMO_WARMUP_SECONDS", "1");
  settings.emplace_back("PACEMARK_DEMO_EXIT_CODE", "9001");
  Session s(settings, kVkHookLibrary);
  ASSERT_SESSION(s);
  s.hook.Command(CMD_SET_RATE, 20);
  s.hook.Command(CMD_LOG_OPEN);
  ASSERT_TRUE(s.game.WaitExit(60000));
  EXPECT_EQ(s.game.ExitCode(), 9001u);
  const auto report = s.game.Report();
  ASSERT_EQ(Text(report, "devices_created"), "1") << "create_device_hr " << Text(report, "create_device_hr");
  EXPECT_EQ(Text(report, "hook_loaded"), "1");
  EXPECT_EQ(Text(report, "present_failures"), "0");
  EXPECT_EQ(ReportNumber(report, "resize_done"), c.resizes);
  EXPECT_EQ(ReportNumber(report, "recreate_done"), c.recreates);
  EXPECT_EQ(Text(report, "change_failures"), "0");
  const int lines = CountLogLines(s.folder.Path("pacemark.txt"));
  const double calls = ReportNumber(report, "total_frames");
  if (c.joint) {
    // Two draws per present: the periods alternate between a few and 50 ms.
    EXPECT_GT(ReportNumber(report, "mean_ms"), 20);
    EXPECT_LT(ReportNumber(report, "mean_ms"), 38);
    EXPECT_GT(lines, 30);
    EXPECT_LE(lines, calls / 2 + 1);
  } else {
    ExpectFramesAt20(report);
    EXPECT_GT(lines, 40);
    EXPECT_LE(lines, calls);
  }
  if (c.twoSwapchains) ExpectPacedInTurn(report);
  ExpectMeasuredAt20(s.hook.record());
  if (c.failFirst) EXPECT_EQ(Text(report, "failed_device_hr"), "0xfffffff9");  // VK_ERROR_EXTENSION_NOT_PRESENT
}

INSTANTIATE_TEST_SUITE_P(
    Presents, VkChain,
    ::testing::Values(VkCase{"DeviceLookup", {{"PACEMARK_DEMO_VK_PATH", "device"}}},
                      VkCase{"InstanceLookup", {{"PACEMARK_DEMO_VK_PATH", "instance"}}},
                      VkCase{"Export", {{"PACEMARK_DEMO_VK_PATH", "export"}}},
                      VkCase{"ResizedSwapchain", {{"PACEMARK_DEMO_RESIZE_AT_FRAME", "10"}}, 1},
                      VkCase{"DeviceDestroyedAndMadeAgain", {{"PACEMARK_DEMO_RECREATE_AT_FRAME", "10"}}, 0, 1},
                      VkCase{"ExportRecreatedThenResized",
                             {{"PACEMARK_DEMO_VK_PATH", "export"},
                              {"PACEMARK_DEMO_RECREATE_AT_FRAME", "10"},
                              {"PACEMARK_DEMO_RESIZE_AT_FRAME", "20"}},
                             1,
                             1},
                      VkCase{"TwoSwapchainsInTurn", {{"PACEMARK_DEMO_DEVICES", "2"}}, 0, 0, true},
                      VkCase{"TwoSwapchainsInOnePresent",
                             {{"PACEMARK_DEMO_DEVICES", "2"}, {"PACEMARK_DEMO_VK_JOINT_PRESENT", "1"}},
                             0,
                             0,
                             false,
                             true},
                      VkCase{
                          "FailingDeviceFirst", {{"PACEMARK_DEMO_FAIL_FIRST_DEVICE", "1"}}, 0, 0, false, false, true}),
    [](const ::testing::TestParamInfo<VkCase>& info) { return std::string(info.param.name); });

}  // namespace
