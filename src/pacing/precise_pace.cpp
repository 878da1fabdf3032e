#include "precise_pace.h"

#include "pacing_state.h"
#include "process_owned.h"

PreciseWaitApi preciseWaitApi = {CreateWaitableTimerExW, SetWaitableTimer, WaitForSingleObject, CloseHandle};

namespace {

// How much longer than asked a timer wait may take before it counts as failed.
constexpr int64_t kTimerGraceMs = 50;
// A last guard on the watch, for a counter that stands still: far more
// rounds than kMaxSpinUs takes on any real counter.
constexpr int kMaxSpinRounds = 1'000'000;

// Differences and sums of readings modulo 2^64: a counter that wraps keeps
// its deadlines a period apart.
int64_t TicksAfter(int64_t later, int64_t earlier) {
  return static_cast<int64_t>(static_cast<uint64_t>(later) - static_cast<uint64_t>(earlier));
}
int64_t AddTicks(int64_t reading, int64_t ticks) {
  return static_cast<int64_t>(static_cast<uint64_t>(reading) + static_cast<uint64_t>(ticks));
}

// value * multiplier / divisor, truncated, without overflow for any value
// below 2^63 / multiplier * divisor.
int64_t Scale(int64_t value, int64_t multiplier, int64_t divisor) {
  return value / divisor * multiplier + value % divisor * multiplier / divisor;
}

int64_t UsToTicks(int64_t us, int64_t ticksPerSecond) { return Scale(us, ticksPerSecond, 1'000'000); }

// Waits about ticks with the process's timer; false when no timer could be
// set (nothing was waited). A wait that runs out counts as done: the watch
// on the counter sees what is left.
bool TimerWait(int64_t ticks, int64_t ticksPerSecond) {
  OwnTimer& own = processOwned.timer;
  HANDLE timer = own.Get();
  if (!timer) return false;
  // Negative: relative, in 100 ns units.
  LARGE_INTEGER due;
  due.QuadPart = -Scale(ticks, 10'000'000, ticksPerSecond);
  if (due.QuadPart >= 0) return true;
  // An ordinary timer is as coarse as the system tick unless it is raised.
  const bool raise = own.kind() == OwnTimer::Kind::kNormal;
  if (raise) pacingClockApi.beginPeriod(1);
  const bool set = preciseWaitApi.setTimer(timer, &due, 0, nullptr, nullptr, FALSE) != FALSE;
  // Bounded: a timer that never fires must not stop the game.
  if (set) preciseWaitApi.waitFor(timer, static_cast<DWORD>(Scale(ticks, 1000, ticksPerSecond) + kTimerGraceMs));
  if (raise) pacingClockApi.endPeriod(1);
  return set;
}

}  // namespace

int64_t TicksPerSecond(int64_t counterFrequency) { return counterFrequency > 0 ? counterFrequency : 1000; }

PrecisePlan PlanPreciseDeadline(const PreciseSequence& previous, int64_t lastCounter, int64_t now,
                                int64_t ticksPerSecond, int32_t rate) {
  if (rate < kMinFps) rate = kMinFps;
  if (rate > kMaxFps) rate = kMaxFps;
  if (ticksPerSecond <= 0) ticksPerSecond = 1000;
  const bool haveSequence = previous.rate != 0;
  const int64_t base = haveSequence ? previous.deadline : lastCounter;
  // The carry counts in 1/rate ticks; it means nothing for another rate.
  int64_t carry = previous.rate == rate ? previous.carry : 0;
  if (carry < 0 || carry >= rate) carry = 0;
  int64_t period = ticksPerSecond / rate;
  carry += ticksPerSecond % rate;
  if (carry >= rate) {
    carry -= rate;
    ++period;
  }
  const int64_t deadline = AddTicks(base, period);
  const int64_t ahead = TicksAfter(deadline, now);
  if (ahead < -period || ahead > period) return {{rate, now, 0}, 0, true};
  return {{rate, deadline, carry}, ahead > 0 ? ahead : 0, false};
}

void WaitForDeadline(int64_t deadline, int64_t counterFrequency) {
  const int64_t ticksPerSecond = TicksPerSecond(counterFrequency);
  int64_t left = TicksAfter(deadline, ReadPacingCounter(counterFrequency));
  if (left > UsToTicks(kMinCoarseWaitUs, ticksPerSecond)) {
    const int64_t coarse = left - UsToTicks(kSpinMarginUs, ticksPerSecond);
    if (!TimerWait(coarse, ticksPerSecond)) {
      pacingClockApi.beginPeriod(1);
      pacingClockApi.sleep(static_cast<DWORD>(Scale(coarse, 1000, ticksPerSecond)));
      pacingClockApi.endPeriod(1);
    }
  }
  const int64_t spinStart = ReadPacingCounter(counterFrequency);
  const int64_t maxSpin = UsToTicks(kMaxSpinUs, ticksPerSecond);
  int64_t now = spinStart;
  for (int round = 0; round < kMaxSpinRounds; ++round, now = ReadPacingCounter(counterFrequency)) {
    left = TicksAfter(deadline, now);
    if (left <= 0 || TicksAfter(now, spinStart) >= maxSpin) return;
    // Never Sleep(0) here: on a busy machine giving up the time slice
    // returns milliseconds late (measured under wine), past the deadline.
    YieldProcessor();
  }
}

void PacingState::PacePrecisely() {
  const int64_t frequency = counterFrequency;
  const int64_t ticksPerSecond = TicksPerSecond(frequency);
  const int64_t previousEnd = lastCounter;
  const int64_t now = ReadPacingCounter(frequency);
  const PrecisePlan plan =
      PlanPreciseDeadline({preciseRate, preciseDeadline, preciseCarry}, previousEnd, now, ticksPerSecond, targetFps);
  if (plan.waitTicks > 0) WaitForDeadline(plan.next.deadline, frequency);
  lastCounter = ReadPacingCounter(frequency);
  preciseRate = plan.next.rate;
  preciseDeadline = plan.next.deadline;
  preciseCarry = plan.next.carry;

  // The line and the clock as in the default step: per-reading whole
  // milliseconds; the wait asked for is truncated to whole milliseconds.
  const int32_t frameMs = MsBetween(previousEnd, now, frequency);
  const int32_t sleepMs = static_cast<int32_t>(Scale(plan.waitTicks, 1000, ticksPerSecond));
  const int32_t realSleepMs = MsBetween(now, lastCounter, frequency);
  clockMs = AdvanceClock(clockMs, frameMs, realSleepMs);
  if (FILE* log = ProcessLogStream()) WritePaceLine(log, frameMs, sleepMs, realSleepMs);
}
