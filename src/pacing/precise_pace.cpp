#include "precise_pace.h"

#include "pacing_state.h"
#include "process_owned.h"

namespace {

LONG NTAPI ResolveDelay(BOOLEAN alertable, LARGE_INTEGER* interval);

}  // namespace

PreciseWaitApi preciseWaitApi = {CreateWaitableTimerExW, SetWaitableTimer, WaitForSingleObject, CloseHandle,
                                 ResolveDelay};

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

LONG NTAPI ResolveDelay(BOOLEAN alertable, LARGE_INTEGER* interval) {
  using DelayFn = LONG(NTAPI*)(BOOLEAN, LARGE_INTEGER*);
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  auto found = ntdll ? reinterpret_cast<DelayFn>(reinterpret_cast<void*>(GetProcAddress(ntdll, "NtDelayExecution")))
                     : nullptr;
  preciseWaitApi.delay = found ? found : SleepInsteadOfDelay;
  return preciseWaitApi.delay(alertable, interval);
}

// Relative due times are negative, in 100 ns units.
LARGE_INTEGER RelativeDue(int64_t ticks, int64_t ticksPerSecond) {
  LARGE_INTEGER due;
  due.QuadPart = -Scale(ticks, 10'000'000, ticksPerSecond);
  return due;
}

// Waits about ticks with the process's timer; false when no timer could be
// set (nothing was waited). A wait that runs out counts as done: the watch
// on the counter sees what is left.
bool TimerWait(int64_t ticks, int64_t ticksPerSecond) {
  OwnTimer& own = processOwned.timer;
  HANDLE timer = own.Get();
  if (!timer) return false;
  const LARGE_INTEGER due = RelativeDue(ticks, ticksPerSecond);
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

// A delay of the thread for about ticks, in the system's finest tick.
void DelayWait(int64_t ticks, int64_t ticksPerSecond) {
  LARGE_INTEGER due = RelativeDue(ticks, ticksPerSecond);
  if (due.QuadPart >= 0) return;
  pacingClockApi.beginPeriod(1);
  preciseWaitApi.delay(FALSE, &due);
  pacingClockApi.endPeriod(1);
}

int64_t Clamp(int64_t value, int64_t low, int64_t high) { return value < low ? low : value > high ? high : value; }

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

LONG NTAPI SleepInsteadOfDelay(BOOLEAN, LARGE_INTEGER* interval) {
  const auto ms = static_cast<DWORD>(-interval->QuadPart / 10'000);
  if (ms > 0) pacingClockApi.sleep(ms);
  return 0;
}

void WaitLateness::Add(int64_t lateUs) {
  const int64_t late16 = lateUs * 16;
  if (samples == 0) {
    // A wide first spread, so that the margin narrows only as waits show it may.
    mean16 = late16;
    spread16 = kSpinMarginUs * 16 / 3;
  } else {
    mean16 += (late16 - mean16) / 8;
    const int64_t distance = late16 > mean16 ? late16 - mean16 : mean16 - late16;
    spread16 += (distance - spread16) / 8;
  }
  if (samples < INT32_MAX) ++samples;
}

int64_t WaitLateness::BoundUs() const { return (mean16 + 3 * spread16) / 16; }

CoarsePlan CoarseWaits::Next(bool timerAvailable) const {
  const auto margin = [this](CoarseKind kind) -> CoarsePlan {
    const WaitLateness& record = lateness[static_cast<int>(kind)];
    if (record.samples == 0) return {kind, kSpinMarginUs};
    return {kind, Clamp(record.BoundUs(), kMinMarginUs, kMaxMarginUs)};
  };
  if (!timerAvailable) return margin(CoarseKind::kDelay);
  const WaitLateness& timer = lateness[static_cast<int>(CoarseKind::kTimer)];
  const WaitLateness& delay = lateness[static_cast<int>(CoarseKind::kDelay)];
  if (timer.samples < kLearnWaits || delay.samples < kLearnWaits) {
    return margin(timer.samples <= delay.samples ? CoarseKind::kTimer : CoarseKind::kDelay);
  }
  const CoarseKind better = timer.BoundUs() <= delay.BoundUs() ? CoarseKind::kTimer : CoarseKind::kDelay;
  if (count % kRecheckEvery != kRecheckEvery - 1) return margin(better);
  return {better == CoarseKind::kTimer ? CoarseKind::kDelay : CoarseKind::kTimer, kMaxMarginUs};
}

void CoarseWaits::Record(CoarseKind kind, int64_t lateUs) {
  lateness[static_cast<int>(kind)].Add(lateUs);
  ++count;
}

void WaitForDeadline(int64_t deadline, int64_t start, int64_t counterFrequency) {
  const int64_t ticksPerSecond = TicksPerSecond(counterFrequency);
  const int64_t left = TicksAfter(deadline, start);
  CoarseWaits& waits = processOwned.waits;
  const CoarsePlan plan = waits.Next(processOwned.timer.Get() != nullptr);
  CoarseKind kind = plan.kind;
  const int64_t coarse = left - UsToTicks(plan.marginUs, ticksPerSecond);
  int64_t woke = start;
  if (coarse >= UsToTicks(kMinCoarseWaitUs, ticksPerSecond)) {
    if (kind == CoarseKind::kTimer && !TimerWait(coarse, ticksPerSecond)) kind = CoarseKind::kDelay;
    if (kind == CoarseKind::kDelay) DelayWait(coarse, ticksPerSecond);
    // Sleep's stand-in asks whole milliseconds: late against those.
    const int64_t asked = preciseWaitApi.delay == SleepInsteadOfDelay && kind == CoarseKind::kDelay
                              ? UsToTicks(Scale(coarse, 1000, ticksPerSecond) * 1000, ticksPerSecond)
                              : coarse;
    woke = ReadPacingCounter(counterFrequency);
    waits.Record(kind, Scale(TicksAfter(woke, AddTicks(start, asked)), 1'000'000, ticksPerSecond));
  }
  const int64_t spinStart = woke;
  const int64_t maxSpin = UsToTicks(kMaxSpinUs, ticksPerSecond);
  int64_t now = spinStart;
  for (int round = 0; round < kMaxSpinRounds; ++round, now = ReadPacingCounter(counterFrequency)) {
    if (TicksAfter(deadline, now) <= 0 || TicksAfter(now, spinStart) >= maxSpin) return;
    // Never Sleep(0) here: on a busy machine giving up the time slice
    // returns milliseconds late (measured under wine), past the deadline.
    YieldProcessor();
  }
}

void PacingState::PacePrecisely() {
  // Every wait and watch is bounded in ticks of this frequency: from the
  // record, one write of a huge value would make them hours long.
  const int64_t frequency = OwnCounterFrequency();
  const int64_t ticksPerSecond = TicksPerSecond(frequency);
  const int64_t previousEnd = lastCounter;
  const int64_t now = ReadPacingCounter(frequency);
  const PrecisePlan plan =
      PlanPreciseDeadline({preciseRate, preciseDeadline, preciseCarry}, previousEnd, now, ticksPerSecond, targetFps);
  if (plan.waitTicks > 0) WaitForDeadline(plan.next.deadline, now, frequency);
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
