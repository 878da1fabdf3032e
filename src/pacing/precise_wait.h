// Precise pacing's wait: the finest coarse wait the system offers for all
// but a margin before the deadline, then a short watch on the counter, so
// that a deadline is met without holding a core.
#pragma once

#include <windows.h>

#include <cstdint>

// Coarse waits end a margin before the deadline; the counter is watched for
// the rest. The margin is what covers nearly every wake-up of the wait in
// use, as measured, and kMarginGuardUs more, within these bounds; until
// measured, kSpinMarginUs. The watch is what precise pacing costs beyond a
// plain sleep: under wine the delay wakes 70-90 us late with a spread of
// about 10, so a floor of 200 us held the core for 110-130 us a frame where
// 30-50 cover the same wake-ups.
constexpr int64_t kSpinMarginUs = 1000;
constexpr int64_t kMarginGuardUs = 25;
constexpr int64_t kMinMarginUs = 100;
constexpr int64_t kMaxMarginUs = 2500;
// Below this much time left before the margin no coarse wait is made. Short:
// a game close to its rate (141 fps with 6 ms of its own) leaves well under a
// millisecond a frame, which would otherwise all be watched.
constexpr int64_t kMinCoarseWaitUs = 200;
// The watch on the counter never lasts longer than this, even with a
// counter that stands still: the widest margin, and the millisecond that
// Sleep's stand-in may leave on top of it.
constexpr int64_t kMaxSpinUs = 4000;
static_assert(kMaxSpinUs >= kMaxMarginUs + 1000);

// The two coarse waits. Which ends closer to what was asked differs by
// system: on Windows a high-resolution timer (a delay keeps to the system
// tick), under wine the delay (its timers are served by wineserver, measured
// 0.2-0.7 ms late against 0.1). So each is timed as it is used.
enum class CoarseKind : uint8_t { kTimer, kDelay };

// How late one kind of coarse wait ends: moving averages (weight 1/8) of the
// lateness and of its distance from that mean, in 1/16 us.
struct WaitLateness {
  int32_t samples = 0;
  int64_t mean16 = 0;
  int64_t spread16 = 0;
  void Add(int64_t lateUs);
  // What covers nearly every wake-up: the mean and three spreads, in us.
  int64_t BoundUs() const;
};

// Each kind is tried kLearnWaits times in turn; then the one with the lower
// bound is used, and the other is timed again once every kRecheckEvery
// waits, so that a change in either is followed.
constexpr int32_t kLearnWaits = 8;
constexpr uint32_t kRecheckEvery = 64;
// A recheck never makes its frame late: it is made at the start of a wait
// with slack to spare, ending this long before the wait in use takes over
// for the rest, room for the rechecked kind to turn out that much later
// than it used to be. A wait too short for that puts the recheck off.
constexpr int64_t kRecheckSlackUs = 4000;

struct CoarsePlan {
  CoarseKind kind;
  int64_t marginUs;  // kMinMarginUs..kMaxMarginUs
};

// Where a process's precise waits spent their time, for the benchmarks:
// counts and counter ticks, never read by the waits themselves.
struct WaitTally {
  int64_t waits = 0;
  int64_t coarseWaits[2] = {};  // by CoarseKind, rechecks included
  int64_t rechecks = 0;
  int64_t spinTicks = 0;  // watching the counter after the coarse waits
};

// A process's record of its coarse waits.
struct CoarseWaits {
  WaitLateness lateness[2] = {};
  uint32_t sinceRecheck = 0;  // waits since the kind not in use was last timed
  WaitTally tally;
  // The kind and margin of the wait that ends before the deadline.
  CoarsePlan Next(bool timerAvailable) const;
  // True when the kind not in use is due to be timed again.
  bool RecheckDue(bool timerAvailable) const;
  void Record(CoarseKind kind, int64_t lateUs);

 private:
  bool Learnt() const;
  CoarseKind Better() const;
};

// The waitable timer of a process's precise waits, created on first use
// in the game (never while the library loads).
class OwnTimer {
 public:
  enum class Kind : uint8_t { kUntried, kHighResolution, kNormal, kNone };
  constexpr OwnTimer() = default;
  // The timer, created on the first call: a high-resolution one where the
  // system has it, else an ordinary one; null when neither can be made.
  HANDLE Get();
  Kind kind() const { return kind_; }
  void Close();

 private:
  HANDLE handle_ = nullptr;
  Kind kind_ = Kind::kUntried;
};

// Waits until the counter, read as start just before, reaches deadline: a
// coarse wait of the kind that waits chooses, with timer when it can be
// made, for all but its margin (after a recheck of the other kind when one
// is due and the wait has the slack), then a watch on the counter of at
// most kMaxSpinUs. frequency is this process's own counter frequency.
void WaitForDeadline(int64_t deadline, int64_t start, int64_t frequency, OwnTimer& timer, CoarseWaits& waits);
