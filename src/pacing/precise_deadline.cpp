#include "precise_deadline.h"

#include "counter_math.h"
#include "protocol.h"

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

PreciseSequence ContinueFrom(const PreciseSequence& due, int64_t end, int64_t ticksPerSecond) {
  if (ticksPerSecond <= 0) ticksPerSecond = 1000;
  if (TicksAfter(end, due.deadline) <= UsToTicks(kCatchUpUs, ticksPerSecond)) return due;
  return {due.rate, end, due.carry};
}
