#include "pacing_state.h"

#include "pacing_clock.h"
#include "process_owned.h"

int32_t FrameMsForRate(int32_t rate) { return static_cast<int32_t>(1000.0 / rate); }

int32_t NearestWholeRate(int32_t milliFps) {
  const int64_t whole = (int64_t{milliFps} + kMilliPerFps / 2) / kMilliPerFps;
  return whole < kMinFps ? kMinFps : whole > kMaxFps ? kMaxFps : static_cast<int32_t>(whole);
}

PacingState::PacingState(int32_t initialRate) {
  SetTargetFps(initialRate);
  pacingOn = 1;
  counterFrequency = OwnCounterFrequency();
  lastCounter = ReadPacingCounter(counterFrequency);
  logStream = nullptr;
  overlayFont = nullptr;
  overlayWindow = nullptr;
  clockMs = 0;
  measuredFps = 0;
  windowStartMs = 0;
  framesInWindow = 0;
  showFps = 1;
  for (uint8_t& latch : keyLatch) latch = 0;
  preciseOn = 0;
  preciseSequence = {0, 0, 0};
  capMilliFps = 0;
}

void PacingState::SetTargetFps(int32_t rate) {
  if (rate < kMinFps || rate > kMaxFps) return;
  targetFps = rate;
  targetFrameMs = FrameMsForRate(rate);
}

void PacingState::SetCapRate(int32_t milliFps) {
  if (milliFps < kMinCapMilliFps || milliFps > kMaxCapMilliFps) return;
  capMilliFps = milliFps;
  SetTargetFps(NearestWholeRate(milliFps));
}

int32_t PacingState::PaceMilliFps() const {
  if (CapInForce()) return capMilliFps;
  const int64_t milliFps = int64_t{targetFps} * kMilliPerFps;
  return milliFps < kMinCapMilliFps   ? kMinCapMilliFps
         : milliFps > kMaxCapMilliFps ? kMaxCapMilliFps
                                      : static_cast<int32_t>(milliFps);
}

void PacingState::OpenLog() {
  processOwned.log.Open(L"w", ++logGeneration);
  logStream = processOwned.log.stream();
}

void PacingState::CloseLog() {
  if (!logStream) return;
  if (logStream == processOwned.log.stream()) processOwned.log.Close();
  logStream = nullptr;
}

void PacingState::ReleaseFont() { processOwned.font.Release(); }

FILE* PacingState::ProcessLogStream() {
  OwnLog& own = processOwned.log;
  if (!logStream) {
    // Closed, or reset by a new construction in any process.
    own.Forget();
    return nullptr;
  }
  // Opened by another process, which already created or truncated the file.
  if (!own.Follows(logGeneration)) own.Open(L"a", logGeneration);
  return own.stream();
}

HFONT PacingState::ProcessFont() const {
  return overlayFont && overlayFont == processOwned.font.get() ? overlayFont : nullptr;
}

void PacingState::AdoptFont(HFONT font) {
  processOwned.font.Adopt(font);
  overlayFont = font;
}

void RunControlCommand(PacingState& state, uint32_t command, int32_t value) {
  switch (command) {
    case CMD_PACING_ON:
      state.SetPacingOn(1);
      break;
    case CMD_PACING_OFF:
      state.SetPacingOn(0);
      break;
    // With the extended rate in force the keys step it, fraction kept;
    // past its bounds nothing changes, as with the whole rates.
    case CMD_RATE_UP:
      if (state.CapInForce()) {
        state.SetCapRate(state.capMilliFps + kMilliPerFps);
      } else {
        state.SetTargetFps(state.targetFps + 1);
      }
      break;
    case CMD_RATE_DOWN:
      if (state.CapInForce()) {
        state.SetCapRate(state.capMilliFps - kMilliPerFps);
      } else {
        state.SetTargetFps(state.targetFps - 1);
      }
      break;
    case CMD_SET_RATE:
      // A whole rate that is taken replaces the extended one.
      if (value >= kMinFps && value <= kMaxFps) state.capMilliFps = 0;
      state.SetTargetFps(value);
      break;
    case CMD_LOG_OPEN:
      state.OpenLog();
      break;
    case CMD_LOG_CLOSE:
      state.CloseLog();
      break;
    case CMD_DISPLAY_ON:
      state.SetShowFps(1);
      break;
    case CMD_DISPLAY_OFF:
      state.SetShowFps(0);
      break;
    case CMD_PRECISE_ON:
      state.SetPreciseOn(1);
      break;
    case CMD_PRECISE_OFF:
      state.SetPreciseOn(0);
      break;
    case CMD_SET_CAP:
      state.SetCapRate(value);
      break;
    default:
      break;  // above 11, negative values included
  }
}
