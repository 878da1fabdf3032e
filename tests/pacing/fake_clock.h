// A scripted performance counter for driving the pacing step.
#pragma once

#include <vector>

#include "pacing_clock.h"
#include "pacing_state.h"

struct FakeClock {
  static inline std::vector<int64_t> readings;  // returned in order; the last one repeats
  static inline size_t next = 0;
  static inline int64_t frequency = 1000;
  static inline std::vector<DWORD> sleeps;
  static inline int begins = 0;
  static inline int ends = 0;

  static BOOL WINAPI Frequency(LARGE_INTEGER* value) {
    value->QuadPart = frequency;
    return TRUE;
  }
  static BOOL WINAPI Counter(LARGE_INTEGER* value) {
    value->QuadPart = readings.empty() ? 0 : readings[next < readings.size() ? next : readings.size() - 1];
    ++next;
    return TRUE;
  }
  static UINT WINAPI Begin(UINT) { return ++begins, 0; }
  static void WINAPI Sleep(DWORD ms) { sleeps.push_back(ms); }
  static UINT WINAPI End(UINT) { return ++ends, 0; }

  // Installs the fake for the lifetime of the object.
  explicit FakeClock(std::vector<int64_t> script, int64_t ticksPerSecond = 1000) : saved(pacingClockApi) {
    readings = std::move(script);
    next = 0;
    frequency = ticksPerSecond;
    sleeps.clear();
    begins = ends = 0;
    pacingClockApi = {Frequency, Counter, Begin, Sleep, End};
  }
  ~FakeClock() { pacingClockApi = saved; }
  PacingClockApi saved;
};
