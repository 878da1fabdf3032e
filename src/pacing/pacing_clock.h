// The system calls the pacing steps make, as process-wide tables so that
// tests can drive the steps with a fake counter, timer and delay.
#pragma once

#include <windows.h>

#include <cstdint>

struct PacingClockApi {
  BOOL(WINAPI* queryFrequency)(LARGE_INTEGER*);
  BOOL(WINAPI* queryCounter)(LARGE_INTEGER*);
  UINT(WINAPI* beginPeriod)(UINT);
  void(WINAPI* sleep)(DWORD);
  UINT(WINAPI* endPeriod)(UINT);
};
extern PacingClockApi pacingClockApi;

// CREATE_WAITABLE_TIMER_HIGH_RESOLUTION (Windows 10 1803 and later; older
// systems refuse it with ERROR_INVALID_PARAMETER). mingw's headers lack it.
constexpr DWORD kHighResolutionTimerFlag = 0x00000002;

// The calls of the precise wait beyond PacingClockApi. delay is ntdll's
// NtDelayExecution (the thread's own wait, to 100 ns), looked up on first
// use; where ntdll lacks it, Sleep in whole milliseconds stands in.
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

// The counter's frequency as this process reads it, never the record's copy,
// which any process can overwrite.
int64_t OwnCounterFrequency();
// A counter reading; without a high-resolution counter (frequency 0 or
// below), whole milliseconds of the multimedia timer instead.
int64_t ReadPacingCounter(int64_t frequency);
