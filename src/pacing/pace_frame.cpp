// The frame step after every presented frame: the default one in whole
// milliseconds, or the precise one to exact deadlines, each advancing the
// pacing clock and writing the log line the same way.
#include <cstdio>

#include "counter_math.h"
#include "log_line.h"
#include "pacing_clock.h"
#include "pacing_state.h"
#include "precise_deadline.h"
#include "precise_wait.h"
#include "process_owned.h"

namespace {

constexpr int32_t kMaxSleepMs = 100;

// The pacing clock after a step, wrapping modulo 2^32.
int32_t AdvanceClock(int32_t clockMs, int32_t frameMs, int32_t realSleepMs) {
  return static_cast<int32_t>(static_cast<uint32_t>(clockMs) + static_cast<uint32_t>(frameMs) +
                              static_cast<uint32_t>(realSleepMs));
}

// Appends one step's timing line to log; a failed write is ignored.
void WritePaceLine(FILE* log, int32_t frameMs, int32_t sleepMs, int32_t realSleepMs) {
  char line[kLogLineBufferSize];
  const int length = FormatLogLine(LogLine{frameMs, sleepMs, realSleepMs}, line);
  if (length > 0) fwrite(line, 1, static_cast<size_t>(length), log);
}

// What both steps do after their wait: frameMs (from the end of the
// previous wait to the step's start) and the per-reading whole milliseconds
// from there to the end of this wait, into the clock and the log.
void FinishStep(PacingState& state, int32_t frameMs, int64_t now, int64_t frequency, int32_t sleepMs) {
  const int32_t realSleepMs = MsBetween(now, state.lastCounter, frequency);
  state.clockMs = AdvanceClock(state.clockMs, frameMs, realSleepMs);
  if (FILE* log = state.ProcessLogStream()) WritePaceLine(log, frameMs, sleepMs, realSleepMs);
}

// Sleeps the rest of targetFrameMs in whole milliseconds, 0 to 100.
void DefaultStep(PacingState& state) {
  const int64_t frequency = state.counterFrequency;
  const int64_t previousEnd = state.lastCounter;
  const int64_t now = ReadPacingCounter(frequency);
  const int32_t frameMs = MsBetween(previousEnd, now, frequency);
  // In 64 bits: a frame time near -2^31 must cap at 100, not wrap.
  int64_t sleepMs = static_cast<int64_t>(state.targetFrameMs) - frameMs;
  if (sleepMs > kMaxSleepMs) sleepMs = kMaxSleepMs;
  if (sleepMs < 0) sleepMs = 0;

  pacingClockApi.beginPeriod(1);
  pacingClockApi.sleep(static_cast<DWORD>(sleepMs));
  pacingClockApi.endPeriod(1);

  state.lastCounter = ReadPacingCounter(frequency);
  FinishStep(state, frameMs, now, frequency, static_cast<int32_t>(sleepMs));
}

// Waits for the next deadline of the sequence. Every wait and watch is
// bounded in ticks of this process's own frequency: from the record, one
// write of a huge value would make them hours long.
void PreciseStep(PacingState& state) {
  const int64_t frequency = OwnCounterFrequency();
  const int64_t ticksPerSecond = TicksPerSecond(frequency);
  const int64_t previousEnd = state.lastCounter;
  const int64_t now = ReadPacingCounter(frequency);
  const PrecisePlan plan =
      PlanPreciseDeadline(state.preciseSequence, previousEnd, now, ticksPerSecond, state.PaceMilliFps());
  if (plan.waitTicks > 0) {
    WaitForDeadline(plan.next.deadline, now, frequency, processOwned.timer, processOwned.waits);
  }
  state.lastCounter = ReadPacingCounter(frequency);
  state.preciseSequence = ContinueFrom(plan.next, state.lastCounter, ticksPerSecond);
  // The log keeps its format: the wait asked for, truncated to whole milliseconds.
  FinishStep(state, MsBetween(previousEnd, now, frequency), now, frequency,
             static_cast<int32_t>(TicksToMs(plan.waitTicks, ticksPerSecond)));
}

}  // namespace

void PacingState::PaceFrame() {
  if (!pacingOn) return;
  if (preciseOn) {
    PreciseStep(*this);
  } else {
    DefaultStep(*this);
  }
}
