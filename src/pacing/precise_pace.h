// Precise pacing: deadlines exactly 1/rate apart in counter ticks, and the
// finest wait the system offers to meet them without holding a core.
#pragma once

#include <windows.h>

#include <cstdint>

// CREATE_WAITABLE_TIMER_HIGH_RESOLUTION (Windows 10 1803 and later; older
// systems refuse it with ERROR_INVALID_PARAMETER). mingw's headers lack it.
constexpr DWORD kHighResolutionTimerFlag = 0x00000002;

// The calls of the precise wait beyond PacingClockApi; a process-wide table
// so that tests can fake the timer. delay is ntdll's NtDelayExecution (the
// thread's own wait, to 100 ns), looked up on first use; where ntdll lacks
// it, Sleep in whole milliseconds stands in.
struct PreciseWaitApi {
  HANDLE(WINAPI* createTimer)(LPSECURITY_ATTRIBUTES, LPCWSTR, DWORD, DWORD);
  BOOL(WINAPI* setTimer)(HANDLE, const LARGE_INTEGER*, LONG, PTIMERAPCROUTINE, LPVOID, BOOL);
  DWORD(WINAPI* waitFor)(HANDLE, DWORD);
  BOOL(WINAPI* closeHandle)(HANDLE);
  LONG(NTAPI* delay)(BOOLEAN alertable, LARGE_INTEGER* interval);
};
extern PreciseWaitApi preciseWaitApi;
// The delay where ntdll has none: Sleep, in whole milliseconds.
LONG NTAPI SleepInsteadOfDelay(BOOLEAN alertable, LARGE_INTEGER* interval);

// Coarse waits end a margin before the deadline; the counter is watched for
// the rest. The margin is what covers nearly every wake-up of the wait in
// use, as measured, within these bounds; until measured, kSpinMarginUs.
constexpr int64_t kSpinMarginUs = 1000;
constexpr int64_t kMinMarginUs = 200;
constexpr int64_t kMaxMarginUs = 2500;
// Below this much time left before the margin no coarse wait is made.
constexpr int64_t kMinCoarseWaitUs = 500;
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
// bound is used, and the other once every kRecheckEvery waits, so that a
// change in either is followed. A recheck keeps kMaxMarginUs, so that a kind
// that turned worse does not make its frame late.
constexpr int32_t kLearnWaits = 8;
constexpr uint32_t kRecheckEvery = 64;

struct CoarsePlan {
  CoarseKind kind;
  int64_t marginUs;  // kMinMarginUs..kMaxMarginUs
};

// The process's record of its coarse waits.
struct CoarseWaits {
  WaitLateness lateness[2] = {};
  uint32_t count = 0;
  CoarsePlan Next(bool timerAvailable) const;
  void Record(CoarseKind kind, int64_t lateUs);
};

// Where a sequence of deadlines stands. rate 0: no sequence yet.
struct PreciseSequence {
  int32_t rate;
  int64_t deadline;  // counter reading the last frame was due at
  int64_t carry;     // remainder of ticksPerSecond / rate carried, 0 to rate-1
};

struct PrecisePlan {
  PreciseSequence next;
  int64_t waitTicks;  // from now to next.deadline; 0 when due or new
  bool restarted;     // the sequence began anew at now
};

// Counter ticks per second as the step counts them: the frequency, or 1000
// when the step falls back to the multimedia timer's milliseconds.
int64_t TicksPerSecond(int64_t counterFrequency);

// The deadline after previous (or after lastCounter when there is none):
// one period of ticksPerSecond / rate later, the remainder carried so that N
// periods sum to N * ticksPerSecond / rate exactly; a rate change applies
// from this deadline on. A deadline passed by more than one period, or
// further ahead than one (a counter gone back), starts a new sequence at now.
// Readings wrap modulo 2^64. A rate outside 1..100 is clamped.
PrecisePlan PlanPreciseDeadline(const PreciseSequence& previous, int64_t lastCounter, int64_t now,
                                int64_t ticksPerSecond, int32_t rate);

// Waits until the counter, read as now just before, reaches deadline: a coarse wait of the kind the
// process's record chooses for all but its margin, then a watch on the
// counter of at most kMaxSpinUs.
void WaitForDeadline(int64_t deadline, int64_t now, int64_t counterFrequency);
