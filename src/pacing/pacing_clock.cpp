#include "pacing_clock.h"

#include <mmsystem.h>

namespace {

LONG NTAPI ResolveDelay(BOOLEAN alertable, LARGE_INTEGER* interval) {
  using DelayFn = LONG(NTAPI*)(BOOLEAN, LARGE_INTEGER*);
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  auto found =
      ntdll ? reinterpret_cast<DelayFn>(reinterpret_cast<void*>(GetProcAddress(ntdll, "NtDelayExecution"))) : nullptr;
  preciseWaitApi.delay = found ? found : SleepInsteadOfDelay;
  return preciseWaitApi.delay(alertable, interval);
}

}  // namespace

PacingClockApi pacingClockApi = {
    QueryPerformanceFrequency, QueryPerformanceCounter, timeBeginPeriod, Sleep, timeEndPeriod,
};

PreciseWaitApi preciseWaitApi = {CreateWaitableTimerExW, SetWaitableTimer, WaitForSingleObject, CloseHandle,
                                 ResolveDelay};

LONG NTAPI SleepInsteadOfDelay(BOOLEAN, LARGE_INTEGER* interval) {
  const auto ms = static_cast<DWORD>(-interval->QuadPart / 10'000);
  if (ms > 0) pacingClockApi.sleep(ms);
  return 0;
}

int64_t OwnCounterFrequency() {
  LARGE_INTEGER value{};
  pacingClockApi.queryFrequency(&value);
  return value.QuadPart;
}

// Without a high-resolution counter the steps still pace, in whole
// milliseconds of the multimedia timer.
int64_t ReadPacingCounter(int64_t frequency) {
  if (frequency <= 0) return static_cast<int64_t>(timeGetTime());
  LARGE_INTEGER value{};
  pacingClockApi.queryCounter(&value);
  return value.QuadPart;
}
