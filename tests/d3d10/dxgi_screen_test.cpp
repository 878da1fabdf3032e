// The counter on the game's own window over a DXGI swap chain, as the player
// sees it. Needs the desktop to itself.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "dxgi_harness.h"

namespace {

// The rate line of the game's own construction is due for the first 2500 ms
// of pacing clock; the report's tail is its last second.
constexpr int32_t kAfterStartupRateLineMs = 2700;
constexpr DWORD kLookMs = 1200;

struct ScreenCase {
  const char* name;
  const char* renderer;
  const char* path;
};
void PrintTo(const ScreenCase& c, std::ostream* out) { *out << c.name; }

class DxgiScreen : public ::testing::TestWithParam<ScreenCase> {};

// With pacing off the game reads its window right after the text is drawn,
// and the overlay's state holds while it looks (the pacing clock stands still).
TEST_P(DxgiScreen, CounterShownThenGoneAfterDisplayOff) {
  DxgiSession s(Settings{{"PACEMARK_DEMO_RENDERER", GetParam().renderer},
                         {"PACEMARK_DEMO_DXGI_PATH", GetParam().path},
                         {"PACEMARK_DEMO_SECONDS", "60"},
                         {"PACEMARK_DEMO_COUNT_PIXELS", "1"}});
  ASSERT_DXGI_SESSION(s);
  s.hook.Command(CMD_PACING_OFF);
  Sleep(kLookMs);
  s.hook.Command(CMD_PACING_ON);
  ASSERT_TRUE(WaitFor([&] { return s.hook.record()->clockMs > kAfterStartupRateLineMs; }, 30000));
  s.hook.Command(CMD_DISPLAY_OFF);
  Sleep(200);
  s.hook.Command(CMD_PACING_OFF);
  Sleep(kLookMs);
  ASSERT_TRUE(s.game.Close());
  const Report report = s.game.Report();
  EXPECT_GT(ReportNumber(report, "green_max"), 50) << "no counter while shown";
  EXPECT_GT(ReportNumber(report, "rate_green_max"), 100) << "no rate line at start";
  EXPECT_EQ(ReportNumber(report, "green_tail_max"), 0) << "counter after CMD_DISPLAY_OFF";
  EXPECT_EQ(ReportNumber(report, "rate_green_tail_max"), 0) << "rate line past its time";
}

INSTANTIATE_TEST_SUITE_P(Renderers, DxgiScreen,
                         ::testing::Values(ScreenCase{"D3D10", "D3D10", "chain"},
                                           ScreenCase{"D3D11Present1", "D3D11", "hwnd"}),
                         [](const ::testing::TestParamInfo<ScreenCase>& info) { return std::string(info.param.name); });

}  // namespace
