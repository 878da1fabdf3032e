#include "pacing_state.h"

#include <mmsystem.h>

#include "log_line.h"

int64_t OwnCounterFrequency() {
  LARGE_INTEGER value{};
  pacingClockApi.queryFrequency(&value);
  return value.QuadPart;
}

// Without a high-resolution counter the step still paces, in whole
// milliseconds of the multimedia timer.
int64_t ReadPacingCounter(int64_t frequency) {
  if (frequency <= 0) return static_cast<int64_t>(timeGetTime());
  LARGE_INTEGER value{};
  pacingClockApi.queryCounter(&value);
  return value.QuadPart;
}

int64_t CounterToMs(int64_t reading, int64_t frequency) {
  if (frequency <= 0) return reading;
  // Split so that reading * 1000 never leaves 64 bits; both halves truncate
  // toward zero with the same sign, so the sum equals the plain quotient.
  return reading / frequency * 1000 + reading % frequency * 1000 / frequency;
}

int32_t MsBetween(int64_t fromReading, int64_t toReading, int64_t frequency) {
  return static_cast<int32_t>(
      static_cast<uint32_t>(CounterToMs(toReading, frequency) - CounterToMs(fromReading, frequency)));
}

PaceStep PlanPaceStep(int64_t lastCounter, int64_t now, int64_t frequency, int32_t targetFrameMs) {
  const int32_t frameMs = MsBetween(lastCounter, now, frequency);
  // In 64 bits: a frame time near -2^31 must cap at 100, not wrap.
  int64_t wantedMs = static_cast<int64_t>(targetFrameMs) - frameMs;
  if (wantedMs > kMaxSleepMs) wantedMs = kMaxSleepMs;
  if (wantedMs < 0) wantedMs = 0;
  return {frameMs, static_cast<int32_t>(wantedMs)};
}

int32_t AdvanceClock(int32_t clockMs, int32_t frameMs, int32_t realSleepMs) {
  return static_cast<int32_t>(static_cast<uint32_t>(clockMs) + static_cast<uint32_t>(frameMs) +
                              static_cast<uint32_t>(realSleepMs));
}

void PacingState::PaceFrame() {
  if (!pacingOn) return;
  if (preciseOn) {
    PacePrecisely();
    return;
  }
  const int64_t frequency = counterFrequency;
  const int64_t now = ReadPacingCounter(frequency);
  const auto [frameMs, sleepMs] = PlanPaceStep(lastCounter, now, frequency, targetFrameMs);

  pacingClockApi.beginPeriod(1);
  pacingClockApi.sleep(static_cast<DWORD>(sleepMs));
  pacingClockApi.endPeriod(1);

  lastCounter = ReadPacingCounter(frequency);
  const int32_t realSleepMs = MsBetween(now, lastCounter, frequency);
  clockMs = AdvanceClock(clockMs, frameMs, realSleepMs);

  if (FILE* log = ProcessLogStream()) WritePaceLine(log, frameMs, sleepMs, realSleepMs);
}

void WritePaceLine(FILE* log, int32_t frameMs, int32_t sleepMs, int32_t realSleepMs) {
  char line[kLogLineBufferSize];
  const int length = FormatLogLine(LogLine{frameMs, sleepMs, realSleepMs}, line);
  if (length > 0) fwrite(line, 1, static_cast<size_t>(length), log);
}
