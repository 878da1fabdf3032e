// Precise pacing's deadlines: exactly 1/rate apart in counter ticks, the
// remainder carried, so that N periods are exactly N/rate seconds. Rates are
// in thousandths of a frame per second (59.94 fps is 59940). Pure.
#pragma once

#include <cstdint>

// Where a sequence of deadlines stands. rate 0: no sequence yet. Packed to
// four bytes: the record has always held these three where they fall so.
#pragma pack(push, 4)
struct PreciseSequence {
  int32_t milliFps;  // the rate the sequence runs at
  int64_t deadline;  // counter reading the last frame was due at
  int64_t carry;     // remainder of ticksPerSecond * 1000 / milliFps carried, 0 to milliFps-1
};
#pragma pack(pop)
static_assert(sizeof(PreciseSequence) == 20 && alignof(PreciseSequence) == 4);

struct PrecisePlan {
  PreciseSequence next;
  int64_t waitTicks;  // from now to next.deadline; 0 when due or new
  bool restarted;     // the sequence began anew at now
};

// The deadline after previous (or after lastCounter when there is none):
// one period of ticksPerSecond * 1000 / milliFps later, the remainder
// carried so that N periods sum to N * ticksPerSecond * 1000 / milliFps
// exactly; a rate change applies from this deadline on. A deadline passed by
// more than one period, or further ahead than one (a counter gone back, or a
// record written by another process), starts a new sequence at now.
// Readings wrap modulo 2^64. A rate outside 1..1000 fps is clamped; a carry
// out of range is dropped.
PrecisePlan PlanPreciseDeadline(const PreciseSequence& previous, int64_t lastCounter, int64_t now,
                                int64_t ticksPerSecond, int32_t milliFps);

// A step that ends later than its deadline by more than this starts the
// next period at its end: catching up would make the next frame short by
// as much, a second jolt after the first. Less is caught up, so that the
// periods still sum exactly.
constexpr int64_t kCatchUpUs = 250;

// The sequence after a step due at due.deadline ended at end: as it was,
// or continued from end when it ended more than kCatchUpUs late.
PreciseSequence ContinueFrom(const PreciseSequence& due, int64_t end, int64_t ticksPerSecond);
