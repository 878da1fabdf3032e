// Precise pacing: deadlines exactly 1/rate apart in counter ticks, and the
// finest wait the system offers to meet them without holding a core.
#pragma once

#include <windows.h>

#include <cstdint>

// CREATE_WAITABLE_TIMER_HIGH_RESOLUTION (Windows 10 1803 and later; older
// systems refuse it with ERROR_INVALID_PARAMETER). mingw's headers lack it.
constexpr DWORD kHighResolutionTimerFlag = 0x00000002;

// The calls of the precise wait beyond PacingClockApi; a process-wide table
// so that tests can fake the timer.
struct PreciseWaitApi {
  HANDLE(WINAPI* createTimer)(LPSECURITY_ATTRIBUTES, LPCWSTR, DWORD, DWORD);
  BOOL(WINAPI* setTimer)(HANDLE, const LARGE_INTEGER*, LONG, PTIMERAPCROUTINE, LPVOID, BOOL);
  DWORD(WINAPI* waitFor)(HANDLE, DWORD);
  BOOL(WINAPI* closeHandle)(HANDLE);
};
extern PreciseWaitApi preciseWaitApi;

// Coarse waits (timer or Sleep) end this long before the deadline; the
// counter is watched for the rest. Under wine a timer wait overshoots by
// 0.2-0.5 ms, so 1 ms covers nearly every wake-up.
constexpr int64_t kSpinMarginUs = 1000;
// Below this much time left no coarse wait is made: wine's timers wake no
// sooner than about 1.2 ms, whatever is asked.
constexpr int64_t kMinCoarseWaitUs = 2000;
// The watch on the counter never lasts longer than this, even with a
// counter that stands still.
constexpr int64_t kMaxSpinUs = 3000;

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

// Waits until the counter reaches deadline: a coarse wait for all but the
// last kSpinMarginUs, then a watch on the counter of at most kMaxSpinUs.
void WaitForDeadline(int64_t deadline, int64_t counterFrequency);
