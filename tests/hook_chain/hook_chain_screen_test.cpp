// What the player sees and presses: the counter on the game's window and the
// hotkeys as real key events. These need the desktop to themselves.
#include <gtest/gtest.h>

#include "chain_harness.h"

namespace {

// The rate line of the game's own construction is due for the first 2500 ms
// of pacing clock; the report's tail is its last second.
constexpr int32_t kAfterStartupRateLineMs = 2700;
constexpr DWORD kLookMs = 1200;

// Under wine the device's present completes asynchronously while the pacing
// step sleeps, and paints over the text drawn on the window before it. With
// pacing off the game reads its window right after the text is drawn; the
// pacing clock then stands still, so the overlay's state holds while it looks.

TEST(HookChainScreen, CounterShownThenGoneAfterDisplayOff) {
  Session s(Settings{{"PACEMARK_DEMO_SECONDS", "60"}, {"PACEMARK_DEMO_COUNT_PIXELS", "1"}});
  ASSERT_SESSION(s);
  s.hook.Command(CMD_PACING_OFF);
  Sleep(kLookMs);
  s.hook.Command(CMD_PACING_ON);
  ASSERT_TRUE(WaitFor([&] { return s.hook.record()->clockMs > kAfterStartupRateLineMs; }, 30000));
  s.hook.Command(CMD_DISPLAY_OFF);
  Sleep(200);
  s.hook.Command(CMD_PACING_OFF);
  Sleep(kLookMs);
  ASSERT_TRUE(s.game.Close());
  const auto report = s.game.Report();
  EXPECT_GT(ReportNumber(report, "green_max"), 50) << "no counter while shown";
  EXPECT_GT(ReportNumber(report, "rate_green_max"), 100) << "no rate line at start";
  EXPECT_EQ(ReportNumber(report, "green_tail_max"), 0) << "counter after CMD_DISPLAY_OFF";
  EXPECT_EQ(ReportNumber(report, "rate_green_tail_max"), 0) << "rate line past its time";
}

TEST(HookChainScreen, HotkeysChangeRateOncePerPressAndShowTheRateLine) {
  Session s(Settings{{"PACEMARK_DEMO_SECONDS", "60"}, {"PACEMARK_DEMO_COUNT_PIXELS", "1"}});
  ASSERT_SESSION(s);
  s.hook.Command(CMD_SET_RATE, 20);
  ASSERT_TRUE(WaitFor([&] { return s.hook.record()->clockMs > kAfterStartupRateLineMs; }, 30000));
  EXPECT_EQ(s.hook.record()->rateChangedAtMs, 0);

  // Each press is held for several paced frames and changes the rate once.
  PressKey(VK_F12);
  EXPECT_EQ(s.hook.record()->targetFps, 21);
  PressKey(VK_F12);
  EXPECT_EQ(s.hook.record()->targetFps, 22);
  PressKey(VK_F11);
  EXPECT_EQ(s.hook.record()->targetFps, 21);
  EXPECT_EQ(s.hook.record()->targetFrameMs, 47);
  EXPECT_GT(s.hook.record()->rateChangedAtMs, kAfterStartupRateLineMs);
  PressKey(VK_F10);
  EXPECT_EQ(s.hook.record()->showFps, 0);
  s.hook.Command(CMD_PACING_OFF);
  Sleep(kLookMs);
  ASSERT_TRUE(s.game.Close());
  const auto report = s.game.Report();
  // Within 2500 ms of pacing clock since the last change the rate line is up;
  // F10 hid the counter.
  EXPECT_GT(ReportNumber(report, "rate_green_tail_max"), 100);
  EXPECT_EQ(ReportNumber(report, "green_tail_max"), 0);
}

}  // namespace
