#include <gtest/gtest.h>

#include <climits>
#include <cstring>

#include "counter_math.h"
#include "fake_clock.h"
#include "pacing_state.h"

TEST(CounterConversion, EachReadingIsTruncatedOnItsOwn) {
  EXPECT_EQ(CounterToMs(4, 3), 1333);
  EXPECT_EQ(CounterToMs(2, 3), 666);
  EXPECT_EQ(MsBetween(2, 4, 3), 667);  // not (4 - 2) * 1000 / 3 = 666
  EXPECT_EQ(CounterToMs(-4, 3), -1333);
  EXPECT_EQ(MsBetween(4, 2, 3), -667);
}

TEST(CounterConversion, ReadingsBeyondTheDirectProductStayExact) {
  // reading * 1000 would leave 64 bits here.
  const int64_t frequency = 3'000'000'000;
  const int64_t reading = INT64_MAX - 5;
  EXPECT_EQ(CounterToMs(reading, frequency), 3074457345618LL);
  EXPECT_EQ(CounterToMs(-reading, frequency), -3074457345618LL);  // toward zero
  EXPECT_EQ(CounterToMs(INT64_MAX, 10'000'000), 922337203685477LL);
  EXPECT_EQ(MsBetween(reading - frequency, reading, frequency), 1000);
}

TEST(PaceFrame, SleepsTheRestOfTheFrameAndAdvancesTheClock) {
  struct Case {
    const char* label;
    int32_t fps;
    int64_t last, now, afterSleep;
    DWORD sleep;
    int32_t clockAdvance;
  };
  const Case cases[] = {
      {"short frame", 30, 1000, 1012, 1034, 21, 34},
      {"frame at target", 30, 1000, 1033, 1033, 0, 33},
      {"frame over target", 30, 1000, 1050, 1050, 0, 50},
      {"target 1 caps the sleep", 1, 1000, 1005, 1105, 100, 105},
      {"counter older than last", 30, 1000, 990, 1033, 43, 33},
      {"far in the past caps at 100", 10, 1000, 500, 600, 100, -400},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    FakeClock clock({0, c.now, c.afterSleep});
    PacingState state(kDefaultFrameRate);
    state.SetTargetFps(c.fps);
    state.lastCounter = c.last;
    state.clockMs = 5;
    state.PaceFrame();
    ASSERT_EQ(FakeClock::sleeps.size(), 1u);
    EXPECT_EQ(FakeClock::sleeps[0], c.sleep);
    EXPECT_EQ(FakeClock::begins, 1);
    EXPECT_EQ(FakeClock::ends, 1);
    EXPECT_EQ(state.lastCounter, c.afterSleep);
    EXPECT_EQ(state.clockMs, 5 + c.clockAdvance);
  }
}

TEST(PaceFrame, PacingOffChangesNothing) {
  FakeClock clock({0, 50, 60, 70});
  PacingState state(kDefaultFrameRate);
  state.SetPacingOn(0);
  unsigned char before[sizeof(PacingState)];
  memcpy(before, &state, sizeof state);
  for (int i = 0; i < 10; ++i) state.PaceFrame();
  EXPECT_EQ(memcmp(before, &state, sizeof state), 0);
  EXPECT_TRUE(FakeClock::sleeps.empty());
  EXPECT_EQ(FakeClock::begins + FakeClock::ends, 0);
  EXPECT_EQ(FakeClock::next, 1u);  // only the constructor read the counter

  // Turned on again: the whole pause counts as one frame, with no sleep.
  state.SetPacingOn(1);
  state.PaceFrame();
  EXPECT_EQ(FakeClock::sleeps.back(), 0u);
  EXPECT_EQ(state.clockMs, 60);
}

TEST(PaceFrame, ClockWrapsAndKeepsCounting) {
  FakeClock clock({0, 10, 20});
  PacingState state(kDefaultFrameRate);
  state.clockMs = INT32_MAX - 5;
  state.lastCounter = 0;
  state.PaceFrame();
  EXPECT_EQ(state.clockMs, INT32_MIN + 14);
}

TEST(PaceFrame, HoldsARealLoopToItsTarget) {
  PacingState state(kDefaultFrameRate);
  state.SetTargetFps(50);  // 20 ms
  LARGE_INTEGER frequency, start, end;
  QueryPerformanceFrequency(&frequency);
  state.PaceFrame();  // the first step measures from construction
  QueryPerformanceCounter(&start);
  const int frames = 40;
  for (int i = 0; i < frames; ++i) {
    Sleep(4);  // the game's own work
    state.PaceFrame();
  }
  QueryPerformanceCounter(&end);
  const double meanMs = (end.QuadPart - start.QuadPart) * 1000.0 / frequency.QuadPart / frames;
  EXPECT_GT(meanMs, 17.0);
  EXPECT_LT(meanMs, 26.0);
}
