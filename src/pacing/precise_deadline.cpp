#include "precise_deadline.h"

#include "counter_math.h"
#include "protocol.h"

PrecisePlan PlanPreciseDeadline(const PreciseSequence& previous, int64_t lastCounter, int64_t now,
                                int64_t ticksPerSecond, int32_t milliFps) {
  if (milliFps < kMinCapMilliFps) milliFps = kMinCapMilliFps;
  if (milliFps > kMaxCapMilliFps) milliFps = kMaxCapMilliFps;
  // A second in thousandths of ticks: within 64 bits for any counter below 9 PHz.
  if (ticksPerSecond <= 0 || ticksPerSecond > INT64_MAX / kMilliPerFps) ticksPerSecond = 1000;
  const int64_t rate = milliFps;
  const int64_t ticksPerKilosecond = ticksPerSecond * kMilliPerFps;
  const bool haveSequence = previous.milliFps != 0;
  const int64_t base = haveSequence ? previous.deadline : lastCounter;
  // The carry counts in 1/rate ticks; it means nothing for another rate.
  int64_t carry = previous.milliFps == milliFps ? previous.carry : 0;
  if (carry < 0 || carry >= rate) carry = 0;
  int64_t period = ticksPerKilosecond / rate;
  carry += ticksPerKilosecond % rate;
  if (carry >= rate) {
    carry -= rate;
    ++period;
  }
  const int64_t deadline = AddTicks(base, period);
  const int64_t ahead = TicksAfter(deadline, now);
  if (ahead < -period || ahead > period) return {{milliFps, now, 0}, 0, true};
  return {{milliFps, deadline, carry}, ahead > 0 ? ahead : 0, false};
}

PreciseSequence ContinueFrom(const PreciseSequence& due, int64_t end, int64_t ticksPerSecond) {
  if (ticksPerSecond <= 0) ticksPerSecond = 1000;
  if (TicksAfter(end, due.deadline) <= UsToTicks(kCatchUpUs, ticksPerSecond)) return due;
  return {due.milliFps, end, due.carry};
}
