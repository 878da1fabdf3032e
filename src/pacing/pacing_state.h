// The hook library's one record, shared by every process that loads the
// library, and the control commands that change it.
#pragma once

#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <type_traits>

#include "overlay_api.h"
#include "protocol.h"

constexpr int32_t kInitialFps = 30;
constexpr int32_t kMinFps = 1;
constexpr int32_t kMaxFps = 100;
constexpr int32_t kMaxSleepMs = 100;
constexpr int kKeyLatchCount = 255;
constexpr wchar_t kLogFileName[] = L"pacemark.txt";

// The system calls the pacing step makes; a process-wide table so that tests
// can drive the step with a fake counter.
struct PacingClockApi {
  BOOL(WINAPI* queryFrequency)(LARGE_INTEGER*);
  BOOL(WINAPI* queryCounter)(LARGE_INTEGER*);
  UINT(WINAPI* beginPeriod)(UINT);
  void(WINAPI* sleep)(DWORD);
  UINT(WINAPI* endPeriod)(UINT);
};
extern PacingClockApi pacingClockApi;

// The counter's frequency as this process reads it, never the record's copy,
// which any process can overwrite.
int64_t OwnCounterFrequency();
// A counter reading; without a high-resolution counter (frequency 0), whole
// milliseconds of the multimedia timer instead.
int64_t ReadPacingCounter(int64_t frequency);
// Whole milliseconds of one counter reading: reading * 1000 / frequency,
// truncated toward zero, without overflowing for any reading.
int64_t CounterToMs(int64_t reading, int64_t frequency);
// Difference of two converted readings, cut to signed 32 bits.
int32_t MsBetween(int64_t fromReading, int64_t toReading, int64_t frequency);
// 1000 / rate in whole milliseconds (rate 1..100).
int32_t FrameMsForRate(int32_t rate);

// One pacing step's arithmetic over counter readings: the frame's own time
// since the previous sleep ended, and the sleep asked for, 0 to 100 ms.
struct PaceStep {
  int32_t frameMs;
  int32_t sleepMs;
};
PaceStep PlanPaceStep(int64_t lastCounter, int64_t now, int64_t frequency, int32_t targetFrameMs);
// The pacing clock after a step, wrapping modulo 2^32.
int32_t AdvanceClock(int32_t clockMs, int32_t frameMs, int32_t realSleepMs);
// Appends one step's timing line to log; a failed write is ignored.
void WritePaceLine(FILE* log, int32_t frameMs, int32_t sleepMs, int32_t realSleepMs);

// Plain data in a fixed order, shared by every process that loads a hook
// library. Fields are written by plain stores of their own width, by
// whichever process acts last; handles and the stream are meaningful only in
// the process that made them, so each process keeps its own (ProcessOwned)
// and never uses another's.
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
  // 1/targetFps apart in counter ticks. The sequence so far: the last
  // deadline, the remainder carried between periods, and the rate it was
  // made for (0: none yet, start from lastCounter).
  uint8_t preciseOn;
  int32_t preciseRate;
  int64_t preciseDeadline;
  int64_t preciseCarry;

  // No destructor: what the process made is torn down with the process's
  // own resources (ProcessOwned), so that a temporary record closes nothing.
  explicit PacingState(int32_t initialRate);

  void SetTargetFps(int32_t rate);
  void OpenLog();
  void CloseLog();
  void ReleaseFont();
  void SetPacingOn(uint8_t flag) { pacingOn = flag; }
  void SetShowFps(uint8_t flag) { showFps = flag; }
  // Switches precise mode; either way the next precise step starts a new sequence.
  void SetPreciseOn(uint8_t flag) {
    preciseOn = flag;
    preciseRate = 0;
  }
  int32_t GetTargetFps() const { return targetFps; }
  int32_t GetMeasuredFps() const { return measuredFps; }
  int32_t GetClockMs() const { return clockMs; }

  void PaceFrame();
  // The step in precise mode (precise_pace.cpp).
  void PacePrecisely();
  // The display step of a frame presented to window (of this process; null
  // when none is known): hotkeys, counting, and the lines on its context,
  // unless drawnInFrame says they are already in the presented frame.
  void UpdateOverlay(HWND window, bool drawnInFrame = false);
  // The lines a frame about to be presented carries: what the last display
  // step left (the measured rate, the rate line's time). Count 0 when none
  // is due, and then nothing needs drawing at all.
  OverlayText TextForFrame() const;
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
