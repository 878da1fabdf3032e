// The hook library's one record, shared by every process that loads the
// library, and the control commands that change it.
#pragma once

#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <type_traits>

#include "counter_api.h"
#include "precise_deadline.h"
#include "protocol.h"

constexpr int kKeyLatchCount = 255;

// 1000 / rate in whole milliseconds (rate 1..100).
int32_t FrameMsForRate(int32_t rate);
// The whole rate in 1..100 nearest to a rate in thousandths (halves up).
int32_t NearestWholeRate(int32_t milliFps);

// Plain data in a fixed order, shared by every process that loads a hook
// library. Fields are written by plain stores of their own width, by
// whichever process acts last; handles and the stream are meaningful only in
// the process that made them, so each process keeps its own (ProcessOwned)
// and never uses another's. Any process can write any field: the steps read
// nothing from it that could make them spin or wait beyond a period.
struct PacingState {
  int32_t targetFps;
  int32_t targetFrameMs;
  int32_t measuredFps;
  int32_t framesInWindow;
  int32_t windowStartMs;
  int32_t rateChangedAtMs;  // kept by the constructor
  uint8_t showFps;
  int32_t clockMs;
  uint8_t pacingOn;
  int64_t counterFrequency;
  int64_t lastCounter;
  FILE* logStream;  // the opener's stream; in other processes only a mark that the log is on
  HFONT overlayFont;
  HWND overlayWindow;  // the window last drawn on, for readers; never trusted for drawing
  uint8_t keyLatch[kKeyLatchCount];
  // Bumped by every open of the log, so that each process can tell a new
  // open from the one its own stream belongs to.
  uint32_t logGeneration;
  // Precise mode (CMD_PRECISE_ON): the step waits for deadlines exactly
  // 1/targetFps apart in counter ticks; the sequence so far (rate 0: none
  // yet, start from lastCounter).
  uint8_t preciseOn;
  PreciseSequence preciseSequence;
  // The rate asked for with CMD_SET_CAP, in thousandths of a frame per
  // second; 0 (or anything outside kMinCapMilliFps..kMaxCapMilliFps) when
  // the whole rate targetFps is in force. targetFps holds its nearest whole
  // rate in 1 to 100, so that readers of the fields before see a rate.
  int32_t capMilliFps;

  // No destructor: what the process made is torn down with the process's
  // own resources (ProcessOwned), so that a temporary record closes nothing.
  explicit PacingState(int32_t initialRate);

  void SetTargetFps(int32_t rate);
  // Sets the extended rate (thousandths, kMinCapMilliFps..kMaxCapMilliFps)
  // and targetFps to its nearest whole rate; outside the range nothing changes.
  void SetCapRate(int32_t milliFps);
  // True when capMilliFps holds a rate that is in force.
  bool CapInForce() const { return capMilliFps >= kMinCapMilliFps && capMilliFps <= kMaxCapMilliFps; }
  // The rate the precise step paces to, in thousandths, within the range
  // whatever any process wrote.
  int32_t PaceMilliFps() const;
  void OpenLog();
  void CloseLog();
  void ReleaseFont();
  void SetPacingOn(uint8_t flag) { pacingOn = flag; }
  void SetShowFps(uint8_t flag) { showFps = flag; }
  // Switches precise mode; either way the next precise step starts a new sequence.
  void SetPreciseOn(uint8_t flag) {
    preciseOn = flag;
    preciseSequence.milliFps = 0;
  }
  int32_t GetTargetFps() const { return targetFps; }
  int32_t GetMeasuredFps() const { return measuredFps; }
  int32_t GetClockMs() const { return clockMs; }

  // The frame step, default or precise (pace_frame.cpp).
  void PaceFrame();
  // The display step of a frame presented to window (of this process; null
  // when none is known): hotkeys, counting, and the lines on its context,
  // unless drawnInFrame says they are already in the presented frame. True
  // when the lines were due on window and it gave no context: it is gone.
  bool UpdateOverlay(HWND window, bool drawnInFrame = false);
  // The lines a frame about to be presented carries: what the last display
  // step left (the measured rate, the rate line's time). Count 0 when none
  // is due, and then nothing needs drawing at all.
  CounterText TextForFrame() const;
  // The same step drawing into a context the caller holds and keeps.
  void UpdateOverlay(HDC deviceContext);
  bool KeyPressedOnce(uint32_t virtualKey);

  // The stream this process writes the log through, opening it when the log
  // was opened elsewhere and closing it when the log was closed; null when off.
  FILE* ProcessLogStream();
  // The font this process may select: overlayFont when this process created it.
  HFONT ProcessFont() const;
  // Records a font this process created as overlayFont (deleting its previous one).
  void AdoptFont(HFONT font);
};

static_assert(std::is_standard_layout_v<PacingState> && std::is_trivially_destructible_v<PacingState>);

// Runs one control command on a record: what TimerEvent does on the shared one.
void RunControlCommand(PacingState& state, uint32_t command, int32_t value);
