#include "precise_deadline.h"
#include "precise_wait.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "counter_math.h"
#include "fake_clock.h"
#include "pacing_clock.h"
#include "pacing_state.h"
#include "process_owned.h"
#include "test_support.h"

namespace {

constexpr int64_t kWineFrequency = 10'000'000;
// An odd frequency (the ACPI power-management timer's), so that no rate divides it.
constexpr int64_t kOddFrequency = 3'579'545;

TEST(PreciseDeadline, PeriodsSumExactlyToTheRate) {
  struct Case {
    const char* label;
    int64_t frequency;
    int32_t milliFps;
  };
  const Case cases[] = {
      {"30 at 10 MHz", kWineFrequency, 30'000},
      {"60 at 10 MHz", kWineFrequency, 60'000},
      {"100 at 10 MHz", kWineFrequency, 100'000},
      {"7 at 10 MHz", kWineFrequency, 7'000},
      {"97 at 10 MHz", kWineFrequency, 97'000},
      {"60 at an odd frequency", kOddFrequency, 60'000},
      {"97 at an odd frequency", kOddFrequency, 97'000},
      {"7 in milliseconds", 1000, 7'000},
      {"59.94 at 10 MHz", kWineFrequency, 59'940},
      {"119.881 at an odd frequency", kOddFrequency, 119'881},
      {"141 at 10 MHz", kWineFrequency, 141'000},
      {"1000 at an odd frequency", kOddFrequency, 1'000'000},
      {"1.001 in milliseconds", 1000, 1'001},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    PreciseSequence sequence{0, 0, 0};
    int64_t start = 123'456;
    int64_t deadline = start;
    const int64_t shortPeriod = c.frequency * 1000 / c.milliFps;
    // Three seconds of frames that take no time of their own.
    const int frames = 3 * c.milliFps / 1000;
    for (int frame = 1; frame <= frames; ++frame) {
      const PrecisePlan plan = PlanPreciseDeadline(sequence, start, deadline, c.frequency, c.milliFps);
      ASSERT_FALSE(plan.restarted) << frame;
      const int64_t period = plan.next.deadline - deadline;
      ASSERT_TRUE(period == shortPeriod || period == shortPeriod + 1) << frame << ": " << period;
      ASSERT_EQ(plan.waitTicks, period);
      // No drift: N periods are N * frequency / rate, truncated.
      ASSERT_EQ(plan.next.deadline - start, frame * c.frequency * 1000 / c.milliFps) << frame;
      deadline = plan.next.deadline;
      sequence = plan.next;
    }
    if (3 * c.milliFps % 1000 == 0) EXPECT_EQ(deadline - start, 3 * c.frequency);
  }
}

TEST(PreciseDeadline, LateFramesRateChangesAndWrapAround) {
  const int64_t p60 = kWineFrequency / 60;  // 166666, remainder 40
  struct Case {
    const char* label;
    PreciseSequence previous;
    int64_t lastCounter, now;
    int32_t rate;
    PrecisePlan expected;
  };
  const Case cases[] = {
      {"first step starts from the end of the last sleep",
       {0, 0, 0},
       1'000'000,
       1'050'000,
       60,
       {{60, 1'000'000 + p60, 40}, 1'000'000 + p60 - 1'050'000, false}},
      {"carry completes a tick",
       {60, 2'000'000, 30},
       0,
       2'000'000,
       60,
       {{60, 2'000'000 + p60 + 1, 10}, p60 + 1, false}},
      {"late frame keeps the sequence and waits nothing",
       {60, 2'000'000, 0},
       0,
       2'000'000 + p60 + 5000,
       60,
       {{60, 2'000'000 + p60, 40}, 0, false}},
      {"exactly one period late still keeps it",
       {60, 2'000'000, 0},
       0,
       2'000'000 + 2 * p60,
       60,
       {{60, 2'000'000 + p60, 40}, 0, false}},
      {"more than a period late starts anew at now",
       {60, 2'000'000, 0},
       0,
       2'000'000 + 2 * p60 + 1,
       60,
       {{60, 2'000'000 + 2 * p60 + 1, 0}, 0, true}},
      {"a deadline further ahead than a period starts anew",
       {60, 9'000'000, 0},
       0,
       2'000'000,
       60,
       {{60, 2'000'000, 0}, 0, true}},
      {"rate change applies from the next deadline, carry dropped",
       {60, 2'000'000, 59},
       0,
       2'001'000,
       30,
       {{30, 2'000'000 + 333'333, 10}, 333'333 - 1000, false}},
      {"rate raised by F12", {60, 2'000'000, 20}, 0, 2'000'000, 61, {{61, 2'000'000 + 163'934, 26}, 163'934, false}},
      {"deadline wraps past INT64_MAX",
       {60, INT64_MAX - 100, 0},
       0,
       INT64_MAX - 50,
       60,
       {{60, INT64_MIN + p60 - 101, 40}, p60 - 50, false}},
      {"now wrapped, deadline not yet",
       {60, INT64_MAX - 100'000, 0},
       0,
       INT64_MIN + 10,
       60,
       {{60, INT64_MIN + p60 - 100'001, 40}, p60 - 100'011, false}},
      {"large readings",
       {100, 4'000'000'000'000'000'000, 0},
       0,
       4'000'000'000'000'000'000,
       100,
       {{100, 4'000'000'000'000'100'000, 0}, 100'000, false}},
      {"garbage carry is dropped", {60, 2'000'000, 999}, 0, 2'000'000, 60, {{60, 2'000'000 + p60, 40}, p60, false}},
      {"rate 0 in the record counts as 1", {0, 0, 0}, 0, 0, 0, {{1, kWineFrequency, 0}, kWineFrequency, false}},
  };
  // The rows are in whole rates and carries in 1/rate ticks; in thousandths
  // both scale by 1000 and the deadlines stay the same.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const PreciseSequence previous{c.previous.milliFps * 1000, c.previous.deadline, c.previous.carry * 1000};
    const PrecisePlan plan = PlanPreciseDeadline(previous, c.lastCounter, c.now, kWineFrequency, c.rate * 1000);
    EXPECT_EQ(plan.next.milliFps, c.expected.next.milliFps * 1000);
    EXPECT_EQ(plan.next.deadline, c.expected.next.deadline);
    EXPECT_EQ(plan.next.carry, c.expected.next.carry * 1000);
    EXPECT_EQ(plan.waitTicks, c.expected.waitTicks);
    EXPECT_EQ(plan.restarted, c.expected.restarted);
  }
}

// Simulated time: the counter, Sleep, the delay and the timer all move one
// clock, so the step's waits can be followed tick by tick.
struct FakeTime {
  static inline int64_t now = 0;
  static inline int64_t frequency = kWineFrequency;
  static inline int64_t overshoot = 0;       // added to every timer wait and Sleep
  static inline int64_t delayOvershoot = 0;  // added to every delay
  static inline int64_t ticksPerRead = 1;    // 0: a counter that stands still
  static inline bool refuseHighResolution = false;
  static inline bool refuseTimers = false;
  static inline bool refuseSet = false;
  static inline bool timerRunsOut = false;  // the wait ends at its bound instead
  static inline std::vector<DWORD> createdFlags;
  static inline std::vector<int64_t> timerWaits;  // 100 ns units asked
  static inline std::vector<DWORD> sleeps;
  static inline std::vector<int64_t> delays;  // 100 ns units asked
  static inline std::string kinds;            // 'T' or 'D' per coarse wait
  static inline int64_t coarseEnd = 0;        // when the last coarse wait ended
  static inline int reads = 0, begins = 0, ends = 0, closes = 0, openPeriods = 0;
  static inline LARGE_INTEGER due{};

  static BOOL WINAPI Frequency(LARGE_INTEGER* value) {
    value->QuadPart = frequency;
    return TRUE;
  }
  static BOOL WINAPI Counter(LARGE_INTEGER* value) {
    value->QuadPart = now;
    now += ticksPerRead;
    ++reads;
    return TRUE;
  }
  static UINT WINAPI Begin(UINT) { return ++begins, ++openPeriods, 0; }
  static UINT WINAPI End(UINT) { return ++ends, --openPeriods, 0; }
  static void WINAPI Sleep(DWORD ms) {
    sleeps.push_back(ms);
    if (ms) now += ms * frequency / 1000 + overshoot;
  }
  static HANDLE WINAPI Create(LPSECURITY_ATTRIBUTES, LPCWSTR, DWORD flags, DWORD) {
    createdFlags.push_back(flags);
    if (refuseTimers || (refuseHighResolution && (flags & kHighResolutionTimerFlag))) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return nullptr;
    }
    return reinterpret_cast<HANDLE>(0x1234);
  }
  static BOOL WINAPI Set(HANDLE, const LARGE_INTEGER* when, LONG, PTIMERAPCROUTINE, LPVOID, BOOL) {
    due = *when;
    return !refuseSet;
  }
  static DWORD WINAPI Wait(HANDLE, DWORD boundMs) {
    if (timerRunsOut) {
      now += boundMs * frequency / 1000;
      return WAIT_TIMEOUT;
    }
    timerWaits.push_back(-due.QuadPart);
    now += -due.QuadPart * frequency / 10'000'000 + overshoot;
    kinds += 'T';
    coarseEnd = now;
    return WAIT_OBJECT_0;
  }
  static LONG NTAPI Delay(BOOLEAN, LARGE_INTEGER* interval) {
    delays.push_back(-interval->QuadPart);
    now += -interval->QuadPart * frequency / 10'000'000 + delayOvershoot;
    kinds += 'D';
    coarseEnd = now;
    return 0;
  }
  static BOOL WINAPI Close(HANDLE) { return ++closes, TRUE; }

  FakeTime() : savedClock(pacingClockApi), savedWait(preciseWaitApi) {
    now = 1'000'000'000;
    overshoot = delayOvershoot = coarseEnd = 0;
    ticksPerRead = 1;
    refuseHighResolution = refuseTimers = refuseSet = timerRunsOut = false;
    createdFlags.clear();
    timerWaits.clear();
    sleeps.clear();
    delays.clear();
    kinds.clear();
    reads = begins = ends = closes = openPeriods = 0;
    pacingClockApi = {Frequency, Counter, Begin, Sleep, End};
    preciseWaitApi = {Create, Set, Wait, Close, Delay};
    processOwned.timer.Close();
    processOwned.waits = {};
    closes = 0;
  }
  ~FakeTime() {
    processOwned.timer.Close();
    processOwned.waits = {};
    pacingClockApi = savedClock;
    preciseWaitApi = savedWait;
  }
  PacingClockApi savedClock;
  PreciseWaitApi savedWait;
};

// The log the step writes, beside the module that holds the pacing code.
std::string ReadLog() {
  std::ifstream in(TestProgramFolder() + "\\pacemark.txt", std::ios::binary);
  std::stringstream content;
  content << in.rdbuf();
  return content.str();
}

// A record in precise mode at rate, its sequence begun by one first step.
void StartPrecise(PacingState& state, int32_t rate) {
  state.SetTargetFps(rate);
  RunControlCommand(state, CMD_PRECISE_ON, 0);
  state.PaceFrame();
}

TEST(PreciseStep, MeetsEachDeadlineAndCreatesOneTimerLazily) {
  struct Case {
    const char* label;
    bool refuseHighResolution, refuseTimers;
    DWORD secondFlags;  // flags of the second creation tried; 0xFFFFFFFF: none
  };
  const Case cases[] = {
      {"high-resolution timer", false, false, 0xFFFFFFFF},
      {"refused: an ordinary timer in timeBeginPeriod(1)", true, false, 0},
      {"no timer at all: only the delay", true, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    FakeTime time;
    FakeTime::refuseHighResolution = c.refuseHighResolution;
    FakeTime::refuseTimers = c.refuseTimers;
    FakeTime::overshoot = FakeTime::delayOvershoot = 3000;  // 0.3 ms late out of every coarse wait
    PacingState state(kDefaultFrameRate);
    EXPECT_TRUE(FakeTime::createdFlags.empty()) << "created before the first precise frame";
    StartPrecise(state, 60);
    int64_t deadline = state.preciseSequence.deadline;
    for (int frame = 0; frame < 120; ++frame) {
      FakeTime::now += 40'000;  // 4 ms of the game's own work
      state.PaceFrame();
      const int64_t period = state.preciseSequence.deadline - deadline;
      ASSERT_TRUE(period == 166'666 || period == 166'667) << frame;
      // Ends on the deadline: the watch stops at the first reading past it.
      ASSERT_GE(state.lastCounter, state.preciseSequence.deadline) << frame;
      ASSERT_LE(state.lastCounter, state.preciseSequence.deadline + 2) << frame;
      deadline = state.preciseSequence.deadline;
    }
    ASSERT_GE(FakeTime::createdFlags.size(), 1u);
    EXPECT_EQ(FakeTime::createdFlags[0], kHighResolutionTimerFlag);
    if (c.secondFlags == 0xFFFFFFFF) {
      EXPECT_EQ(FakeTime::createdFlags.size(), 1u);
    } else {
      ASSERT_EQ(FakeTime::createdFlags.size(), 2u) << "created again on a later frame";
      EXPECT_EQ(FakeTime::createdFlags[1], c.secondFlags);
    }
    EXPECT_EQ(FakeTime::openPeriods, 0);
    EXPECT_EQ(FakeTime::timerWaits.empty(), c.refuseTimers);
    // Once the waits proved exactly 0.3 ms late, that and the guard are the
    // margin: the coarse wait asks 16.667 - 4 - 0.3 ms - the guard and ends
    // the guard before the deadline.
    const int64_t lastAsk = FakeTime::kinds.back() == 'T' ? FakeTime::timerWaits.back() : FakeTime::delays.back();
    EXPECT_NEAR(static_cast<double>(lastAsk), 123'667 - kMarginGuardUs * 10, 20);
    EXPECT_LE(deadline - FakeTime::coarseEnd, kMarginGuardUs * 10 + 22);
    processOwned.Release();  // the library's unload
    EXPECT_EQ(FakeTime::closes, c.refuseTimers ? 0 : 1);
  }
}

// Each coarse wait is made with the kind that has ended closer to what it
// asked, and the margin shrinks to what that kind needs.
TEST(PreciseStep, ChoosesTheWaitThatEndsCloserToWhatItAsked) {
  struct Case {
    const char* label;
    int64_t timerLate, delayLate;  // ticks of 0.1 us
    int64_t laterDelayLate;        // from frame 200 on
    char expected;                 // the kind used in the last 100 frames
  };
  const Case cases[] = {
      {"wine: timers 0.7 ms late, the delay 0.1", 7000, 1000, 1000, 'D'},
      {"Windows: the delay keeps to the 1 ms tick, timers 0.05 late", 500, 9000, 9000, 'T'},
      {"the delay turns late: the timer takes over", 7000, 1000, 20'000, 'T'},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    FakeTime time;
    FakeTime::overshoot = c.timerLate;
    FakeTime::delayOvershoot = c.delayLate;
    PacingState state(kDefaultFrameRate);
    StartPrecise(state, 100);
    int64_t spin = 0;
    for (int frame = 0; frame < 400; ++frame) {
      if (frame == 200) FakeTime::delayOvershoot = c.laterDelayLate;
      if (frame == 300) FakeTime::kinds.clear();
      FakeTime::now += 30'000;  // 3 ms of work
      state.PaceFrame();
      // A wait that turns late is late until its record shows it.
      const bool turning = frame >= 200 && frame < 210 && c.laterDelayLate != c.delayLate;
      ASSERT_GE(state.lastCounter, state.preciseSequence.deadline) << frame;
      if (!turning) {
        ASSERT_LE(state.lastCounter, state.preciseSequence.deadline + 2) << frame;
      }
      if (frame >= 300) spin += state.preciseSequence.deadline - FakeTime::coarseEnd;
    }
    const auto used = std::count(FakeTime::kinds.begin(), FakeTime::kinds.end(), c.expected);
    EXPECT_GE(used, 98) << FakeTime::kinds;  // the other once every 64 waits
    EXPECT_LE(spin / 100, kMinMarginUs * 10 + 10) << "watched longer than the chosen wait needs";
  }
}

// The kind not in use is timed again now and then. Under wine the timer can
// end later than the widest margin; its recheck must still not make the
// frame late, nor the catch-up make the next one short.
TEST(PreciseStep, ARecheckNeverLandsADeadlineLate) {
  struct Case {
    const char* label;
    int32_t rate;
    int64_t workTicks;
    bool rechecks;  // the waits leave room for a recheck
  };
  const Case cases[] = {
      {"30, no work", 30, 0, true},
      {"30, 5 ms of work", 30, 50'000, true},
      {"60, no work", 60, 0, true},
      {"60, 5 ms of work", 60, 50'000, true},
      {"100, no work", 100, 0, true},
      {"100, 5 ms of work", 100, 50'000, true},
      {"100, 7 ms of work: no room, put off", 100, 70'000, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    FakeTime time;
    FakeTime::overshoot = 30'000;      // timers 3 ms late, beyond the widest margin
    FakeTime::delayOvershoot = 1'000;  // the delay 0.1 ms
    PacingState state(kDefaultFrameRate);
    StartPrecise(state, c.rate);
    const int64_t period = kWineFrequency / c.rate;
    for (int frame = 0; frame < 2 * kLearnWaits + 4; ++frame) {  // both kinds learnt, late or not
      FakeTime::now += c.workTicks;
      state.PaceFrame();
    }
    FakeTime::kinds.clear();
    int64_t deadline = state.preciseSequence.deadline;
    for (int frame = 0; frame < 6 * static_cast<int>(kRecheckEvery); ++frame) {
      FakeTime::now += c.workTicks;
      state.PaceFrame();
      ASSERT_GE(state.lastCounter, state.preciseSequence.deadline) << frame;
      ASSERT_LE(state.lastCounter, state.preciseSequence.deadline + 2) << frame << ": late";
      // Never a period cut short to catch up.
      const int64_t step = state.preciseSequence.deadline - deadline;
      ASSERT_TRUE(step == period || step == period + 1) << frame << ": " << step;
      deadline = state.preciseSequence.deadline;
    }
    const auto rechecks = std::count(FakeTime::kinds.begin(), FakeTime::kinds.end(), 'T');
    if (c.rechecks) {
      EXPECT_GE(rechecks, 5) << FakeTime::kinds;
      EXPECT_LE(rechecks, 7) << FakeTime::kinds;
    } else {
      EXPECT_EQ(rechecks, 0) << FakeTime::kinds;
    }
  }
}

// A frame that ends late by more than a little starts the next period at
// its end; a little is caught up, so that the periods still sum exactly.
TEST(PreciseStep, OnlyASmallLatenessIsCaughtUp) {
  struct Case {
    const char* label;
    int64_t lateTicks;
    bool caughtUp;
  };
  const Case cases[] = {
      {"0.1 ms late: caught up", 1'000, true},
      {"0.25 ms late: caught up", 2'490, true},
      {"0.3 ms late: the next period starts at the end", 3'000, false},
      {"2 ms late", 20'000, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    FakeTime time;
    PacingState state(kDefaultFrameRate);
    StartPrecise(state, 60);
    state.PaceFrame();
    const int64_t due =
        PlanPreciseDeadline(state.preciseSequence, 0, state.preciseSequence.deadline, kWineFrequency, 60'000)
            .next.deadline;
    FakeTime::now = due + c.lateTicks;  // the game's own frame overran
    state.PaceFrame();
    const int64_t end = state.lastCounter;
    EXPECT_EQ(state.preciseSequence.deadline, c.caughtUp ? due : end);
    state.PaceFrame();
    const int64_t next = state.lastCounter - end;
    if (c.caughtUp) {
      EXPECT_NEAR(static_cast<double>(next), static_cast<double>(kWineFrequency / 60 - c.lateTicks), 10);
    } else {
      EXPECT_NEAR(static_cast<double>(next), static_cast<double>(kWineFrequency / 60), 10);
    }
  }
}

// Sleep's whole milliseconds leave up to one more to watch; the lateness
// counts against what Sleep was asked, not the finer time wanted.
TEST(PreciseStep, SleepStandsInForAMissingDelayAndEveryDeadlineIsStillMet) {
  FakeTime time;
  FakeTime::refuseTimers = true;
  FakeTime::overshoot = 3000;  // Sleep 0.3 ms late
  preciseWaitApi.delay = SleepInsteadOfDelay;
  PacingState state(kDefaultFrameRate);
  StartPrecise(state, 60);
  for (int frame = 0; frame < 100; ++frame) {
    FakeTime::now += 40'000 + frame * 1'000;  // work that shifts the fraction left
    state.PaceFrame();
    ASSERT_GE(state.lastCounter, state.preciseSequence.deadline) << frame;
    ASSERT_LE(state.lastCounter, state.preciseSequence.deadline + 2) << frame;
  }
  EXPECT_TRUE(FakeTime::delays.empty());
  EXPECT_GE(FakeTime::sleeps.size(), 99u);
  EXPECT_EQ(std::count(FakeTime::sleeps.begin(), FakeTime::sleeps.end(), 0u), 0) << "Sleep(0) gives the slice away";
  EXPECT_NEAR(static_cast<double>(processOwned.waits.lateness[static_cast<int>(CoarseKind::kDelay)].BoundUs()), 300, 5);
  EXPECT_EQ(FakeTime::openPeriods, 0);
}

TEST(PreciseStep, ATimerThatCannotBeSetOrRunsOutIsWaitedOnOnlyOnce) {
  {
    SCOPED_TRACE("set refused: the delay in its place");
    FakeTime time;
    PacingState state(kDefaultFrameRate);
    FakeTime::refuseSet = true;
    StartPrecise(state, 50);  // 20 ms: 19 by the delay, the last one watched
    ASSERT_EQ(FakeTime::delays.size(), 1u);
    EXPECT_NEAR(static_cast<double>(FakeTime::delays[0]), 190'000, 100);
    EXPECT_GE(state.lastCounter, state.preciseSequence.deadline);
    EXPECT_EQ(FakeTime::openPeriods, 0);
  }
  {
    SCOPED_TRACE("wait ran out: no second wait");
    FakeTime time;
    PacingState state(kDefaultFrameRate);
    FakeTime::timerRunsOut = true;
    StartPrecise(state, 50);
    EXPECT_TRUE(FakeTime::delays.empty());
    // Late by the timer's grace (the deadline was 1'000'200'000), and the
    // next period starts at the late end rather than catching up.
    EXPECT_GT(state.lastCounter, 1'000'200'000 + 400'000);
    EXPECT_EQ(state.preciseSequence.deadline, state.lastCounter);
  }
}

TEST(PreciseStep, KeepsTheLineAndClockOfTheDefaultStep) {
  FakeTime time;
  PacingState state(kDefaultFrameRate);
  StartPrecise(state, 30);
  const int32_t clock = state.clockMs;
  // The first deadline is 1'000'333'333 (100033.3 ms), the next 1'000'666'666 (100066.6).
  ASSERT_EQ(state.preciseSequence.deadline, 1'000'333'333);
  FakeTime::now += 120'000;  // 12 ms of work
  state.OpenLog();
  state.PaceFrame();
  state.CloseLog();
  ASSERT_EQ(state.preciseSequence.deadline, 1'000'666'666);
  // 12 ms of work and 21 of wait, per-reading milliseconds: 100033 to 100045 to 100066.
  EXPECT_EQ(state.clockMs - clock, 33);
  EXPECT_EQ(ReadLog(), "Real Frame Time: 12, Sleep Time: 21, Real Sleep Time: 21\r\n");
  EXPECT_EQ(state.preciseSequence.milliFps, 30'000);
}

TEST(PreciseStep, FollowsARateChangeAtOnce) {
  FakeTime time;
  PacingState state(kDefaultFrameRate);
  StartPrecise(state, 60);
  state.PaceFrame();
  const int64_t before = state.preciseSequence.deadline;
  RunControlCommand(state, CMD_RATE_UP, 0);  // F12
  state.PaceFrame();
  EXPECT_EQ(state.preciseSequence.deadline - before, kWineFrequency / 61);
  RunControlCommand(state, CMD_SET_RATE, 20);
  state.PaceFrame();
  EXPECT_EQ(state.preciseSequence.deadline - before, kWineFrequency / 61 + kWineFrequency / 20);
}

// The extended rate paces the precise step, its fraction carried; the keys
// step it by one frame per second; a whole rate set afterwards replaces it.
TEST(PreciseStep, FollowsTheExtendedRate) {
  FakeTime time;
  PacingState state(kDefaultFrameRate);
  StartPrecise(state, 60);
  RunControlCommand(state, CMD_SET_CAP, 59'940);
  state.PaceFrame();
  int64_t before = state.preciseSequence.deadline;
  for (int frame = 0; frame < 5994; ++frame) state.PaceFrame();
  // 100 s of 59.94 fps frames: exactly 10^9 ticks.
  EXPECT_EQ(state.preciseSequence.deadline - before, 1'000'000'000);
  RunControlCommand(state, CMD_RATE_UP, 0);  // F12: 60.94
  before = state.preciseSequence.deadline;
  state.PaceFrame();
  EXPECT_EQ(state.preciseSequence.deadline - before, kWineFrequency * 1000 / 60'940);
  RunControlCommand(state, CMD_SET_CAP, 240'000);
  before = state.preciseSequence.deadline;
  state.PaceFrame();
  EXPECT_EQ(state.preciseSequence.deadline - before, kWineFrequency / 240);
  RunControlCommand(state, CMD_SET_RATE, 20);
  before = state.preciseSequence.deadline;
  state.PaceFrame();
  EXPECT_EQ(state.preciseSequence.deadline - before, kWineFrequency / 20);
}

TEST(PreciseStep, AFrameLaterThanAPeriodStartsANewSequenceWithoutWaiting) {
  FakeTime time;
  PacingState state(kDefaultFrameRate);
  StartPrecise(state, 100);
  state.PaceFrame();
  const size_t waits = FakeTime::timerWaits.size();
  FakeTime::now += 250'000;  // 25 ms: more than a period past the deadline
  const int64_t late = FakeTime::now;
  state.PaceFrame();
  EXPECT_EQ(state.preciseSequence.deadline, late);
  EXPECT_EQ(FakeTime::timerWaits.size(), waits);
  state.PaceFrame();
  EXPECT_EQ(state.preciseSequence.deadline, late + 100'000);
}

DWORD WINAPI PaceOnce(LPVOID record) {
  static_cast<PacingState*>(record)->PaceFrame();  // returns: the round guard ends the watch
  return 0;
}

// Run on a thread of its own and waited for with a bound, so that a watch
// that never ends fails here rather than at ctest's timeout.
TEST(PreciseStep, TheWatchEndsEvenWithACounterThatStandsStill) {
  FakeTime time;
  PacingState state(kDefaultFrameRate);
  StartPrecise(state, 60);
  FakeTime::ticksPerRead = 0;
  const HANDLE step = CreateThread(nullptr, 0, PaceOnce, &state, 0, nullptr);
  ASSERT_NE(step, nullptr);
  const DWORD waited = WaitForSingleObject(step, 60000);
  if (waited != WAIT_OBJECT_0) TerminateThread(step, 1);  // it only spins on the fake clock
  CloseHandle(step);
  EXPECT_EQ(waited, static_cast<DWORD>(WAIT_OBJECT_0)) << "the watch did not end within 60 s";
}

TEST(PreciseStep, PacingOffStillMeansNothingHappens) {
  FakeTime time;
  PacingState state(kDefaultFrameRate);
  RunControlCommand(state, CMD_PRECISE_ON, 0);
  state.SetPacingOn(0);
  unsigned char before[sizeof(PacingState)];
  memcpy(before, &state, sizeof state);
  const int reads = FakeTime::reads;
  for (int i = 0; i < 10; ++i) state.PaceFrame();
  EXPECT_EQ(memcmp(before, &state, sizeof state), 0);
  EXPECT_EQ(FakeTime::reads, reads);
  EXPECT_TRUE(FakeTime::createdFlags.empty());
}

TEST(PreciseStep, DefaultModeNeverTouchesTheTimerOrTheSequence) {
  FakeTime time;
  PacingState state(kDefaultFrameRate);
  for (int i = 0; i < 5; ++i) {
    FakeTime::now += 50'000;
    state.PaceFrame();
  }
  EXPECT_TRUE(FakeTime::createdFlags.empty());
  EXPECT_EQ(state.preciseSequence.milliFps, 0);
  EXPECT_EQ(state.preciseSequence.deadline, 0);
  EXPECT_EQ(FakeTime::sleeps.size(), 5u);
  EXPECT_EQ(FakeTime::begins, 5);
}

TEST(PreciseCommands, SwitchPreciseModeAndRestartTheSequence) {
  PacingState state(kDefaultFrameRate);
  EXPECT_EQ(state.preciseOn, 0);
  state.preciseSequence.milliFps = 60'000;
  RunControlCommand(state, CMD_PRECISE_ON, 0);
  EXPECT_EQ(state.preciseOn, 1);
  EXPECT_EQ(state.preciseSequence.milliFps, 0);
  RunControlCommand(state, CMD_PRECISE_OFF, 0);
  EXPECT_EQ(state.preciseOn, 0);
  RunControlCommand(state, CMD_PRECISE_ON, 0);
  new (&state) PacingState(kDefaultFrameRate);  // the launcher's reset
  EXPECT_EQ(state.preciseOn, 0);
  static_assert(CMD_PRECISE_ON == 9 && CMD_PRECISE_OFF == 10);
}

}  // namespace

TEST(PreciseStep, HoldsARealLoopToItsTarget) {
  PacingState state(kDefaultFrameRate);
  state.SetTargetFps(50);  // 20 ms
  RunControlCommand(state, CMD_PRECISE_ON, 0);
  state.PaceFrame();  // the first step starts the sequence
  LARGE_INTEGER frequency, start, end;
  QueryPerformanceFrequency(&frequency);
  state.PaceFrame();
  QueryPerformanceCounter(&start);
  const int frames = 40;
  for (int i = 0; i < frames; ++i) {
    Sleep(4);  // the game's own work
    state.PaceFrame();
  }
  QueryPerformanceCounter(&end);
  const double meanMs = (end.QuadPart - start.QuadPart) * 1000.0 / frequency.QuadPart / frames;
  EXPECT_GT(meanMs, 18.5);
  EXPECT_LT(meanMs, 22.0);
  processOwned.timer.Close();
}
