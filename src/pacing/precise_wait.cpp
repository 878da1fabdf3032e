#include "precise_wait.h"

#include "counter_math.h"
#include "pacing_clock.h"

namespace {

// How much longer than asked a timer wait may take before it counts as failed.
constexpr int64_t kTimerGraceMs = 50;
// A last guard on the watch, for a counter that stands still: far more
// rounds than kMaxSpinUs takes on any real counter.
constexpr int kMaxSpinRounds = 1'000'000;

// Relative due times are negative, in 100 ns units.
LARGE_INTEGER RelativeDue(int64_t ticks, int64_t ticksPerSecond) {
  LARGE_INTEGER due;
  due.QuadPart = -Scale(ticks, 10'000'000, ticksPerSecond);
  return due;
}

// Waits about ticks with the process's timer; false when no timer could be
// set (nothing was waited). A wait that runs out counts as done: the watch
// on the counter sees what is left.
bool TimerWait(OwnTimer& own, int64_t ticks, int64_t ticksPerSecond) {
  HANDLE timer = own.Get();
  if (!timer) return false;
  const LARGE_INTEGER due = RelativeDue(ticks, ticksPerSecond);
  if (due.QuadPart >= 0) return true;
  // An ordinary timer is as coarse as the system tick unless it is raised.
  const bool raise = own.kind() == OwnTimer::Kind::kNormal;
  if (raise) pacingClockApi.beginPeriod(1);
  const bool set = preciseWaitApi.setTimer(timer, &due, 0, nullptr, nullptr, FALSE) != FALSE;
  // Bounded: a timer that never fires must not stop the game.
  if (set) preciseWaitApi.waitFor(timer, static_cast<DWORD>(TicksToMs(ticks, ticksPerSecond) + kTimerGraceMs));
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

bool CoarseWaits::Learnt() const { return lateness[0].samples >= kLearnWaits && lateness[1].samples >= kLearnWaits; }

CoarseKind CoarseWaits::Better() const {
  const WaitLateness& timer = lateness[static_cast<int>(CoarseKind::kTimer)];
  const WaitLateness& delay = lateness[static_cast<int>(CoarseKind::kDelay)];
  return timer.BoundUs() <= delay.BoundUs() ? CoarseKind::kTimer : CoarseKind::kDelay;
}

CoarsePlan CoarseWaits::Next(bool timerAvailable) const {
  const auto margin = [this](CoarseKind kind) -> CoarsePlan {
    const WaitLateness& record = lateness[static_cast<int>(kind)];
    if (record.samples == 0) return {kind, kSpinMarginUs};
    return {kind, Clamp(record.BoundUs() + kMarginGuardUs, kMinMarginUs, kMaxMarginUs)};
  };
  if (!timerAvailable) return margin(CoarseKind::kDelay);
  if (!Learnt()) {
    const WaitLateness& timer = lateness[static_cast<int>(CoarseKind::kTimer)];
    const WaitLateness& delay = lateness[static_cast<int>(CoarseKind::kDelay)];
    return margin(timer.samples <= delay.samples ? CoarseKind::kTimer : CoarseKind::kDelay);
  }
  return margin(Better());
}

bool CoarseWaits::RecheckDue(bool timerAvailable) const {
  return timerAvailable && Learnt() && sinceRecheck >= kRecheckEvery - 1;
}

void CoarseWaits::Record(CoarseKind kind, int64_t lateUs) {
  const bool recheck = Learnt() && kind != Better();
  lateness[static_cast<int>(kind)].Add(lateUs);
  sinceRecheck = !Learnt() || recheck ? 0 : sinceRecheck + 1;
}

HANDLE OwnTimer::Get() {
  if (kind_ != Kind::kUntried) return handle_;
  handle_ = preciseWaitApi.createTimer(nullptr, nullptr, kHighResolutionTimerFlag, TIMER_ALL_ACCESS);
  kind_ = Kind::kHighResolution;
  if (!handle_) {
    handle_ = preciseWaitApi.createTimer(nullptr, nullptr, 0, TIMER_ALL_ACCESS);
    kind_ = handle_ ? Kind::kNormal : Kind::kNone;
  }
  return handle_;
}

void OwnTimer::Close() {
  if (handle_) preciseWaitApi.closeHandle(handle_);
  handle_ = nullptr;
  kind_ = Kind::kUntried;
}

namespace {

// One coarse wait of about ticks from start, timed into waits; returns the
// reading it ended at. A timer that cannot be set gives way to the delay.
int64_t CoarseWait(CoarseKind kind, int64_t start, int64_t ticks, int64_t frequency, OwnTimer& timer,
                   CoarseWaits& waits) {
  const int64_t ticksPerSecond = TicksPerSecond(frequency);
  if (kind == CoarseKind::kTimer && !TimerWait(timer, ticks, ticksPerSecond)) kind = CoarseKind::kDelay;
  if (kind == CoarseKind::kDelay) DelayWait(ticks, ticksPerSecond);
  // Sleep's stand-in asks whole milliseconds: late against those.
  const int64_t asked = preciseWaitApi.delay == SleepInsteadOfDelay && kind == CoarseKind::kDelay
                            ? UsToTicks(TicksToMs(ticks, ticksPerSecond) * 1000, ticksPerSecond)
                            : ticks;
  const int64_t woke = ReadPacingCounter(frequency);
  waits.Record(kind, TicksToUs(TicksAfter(woke, AddTicks(start, asked)), ticksPerSecond));
  ++waits.tally.coarseWaits[static_cast<int>(kind)];
  return woke;
}

}  // namespace

void WaitForDeadline(int64_t deadline, int64_t start, int64_t frequency, OwnTimer& timer, CoarseWaits& waits) {
  const int64_t ticksPerSecond = TicksPerSecond(frequency);
  const int64_t minCoarse = UsToTicks(kMinCoarseWaitUs, ticksPerSecond);
  const bool timerAvailable = timer.Get() != nullptr;
  const CoarsePlan plan = waits.Next(timerAvailable);
  const int64_t margin = UsToTicks(plan.marginUs, ticksPerSecond);
  int64_t now = start;
  if (waits.RecheckDue(timerAvailable)) {
    const int64_t probe = TicksAfter(deadline, now) - margin - UsToTicks(kRecheckSlackUs, ticksPerSecond);
    const CoarseKind other = plan.kind == CoarseKind::kTimer ? CoarseKind::kDelay : CoarseKind::kTimer;
    if (probe >= minCoarse) {
      now = CoarseWait(other, now, probe, frequency, timer, waits);
      ++waits.tally.rechecks;
    }
  }
  const int64_t coarse = TicksAfter(deadline, now) - margin;
  if (coarse >= minCoarse) now = CoarseWait(plan.kind, now, coarse, frequency, timer, waits);

  const int64_t spinStart = now;
  const int64_t maxSpin = UsToTicks(kMaxSpinUs, ticksPerSecond);
  ++waits.tally.waits;
  for (int round = 0; round < kMaxSpinRounds; ++round, now = ReadPacingCounter(frequency)) {
    if (TicksAfter(deadline, now) <= 0 || TicksAfter(now, spinStart) >= maxSpin) {
      waits.tally.spinTicks += TicksAfter(now, spinStart);
      return;
    }
    // Never Sleep(0) here: on a busy machine giving up the time slice
    // returns milliseconds late (measured under wine), past the deadline.
    YieldProcessor();
  }
  waits.tally.spinTicks += TicksAfter(now, spinStart);
}
