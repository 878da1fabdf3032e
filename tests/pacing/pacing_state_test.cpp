#include "pacing_state.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>

#include "fake_clock.h"
#include "process_owned.h"

TEST(PacingState, ConstructionSetsDefaultsAndKeepsRateChangedAt) {
  FakeClock clock({777}, 10'000'000);
  PacingState state(kDefaultFrameRate);
  EXPECT_EQ(state.targetFps, 30);
  EXPECT_EQ(state.targetFrameMs, 33);
  EXPECT_EQ(state.pacingOn, 1);
  EXPECT_EQ(state.showFps, 1);
  EXPECT_EQ(state.clockMs, 0);
  EXPECT_EQ(state.measuredFps, 0);
  EXPECT_EQ(state.framesInWindow, 0);
  EXPECT_EQ(state.windowStartMs, 0);
  EXPECT_EQ(state.counterFrequency, 10'000'000);
  EXPECT_EQ(state.lastCounter, 777);
  EXPECT_EQ(state.logStream, nullptr);
  EXPECT_EQ(state.overlayFont, nullptr);
  EXPECT_EQ(state.overlayWindow, nullptr);
  for (int key = 0; key < kKeyLatchCount; ++key) ASSERT_EQ(state.keyLatch[key], 0) << key;

  // A second construction over the same memory resets everything but the
  // moment of the last rate change.
  state.rateChangedAtMs = 4321;
  state.clockMs = 99;
  state.targetFps = 77;
  state.keyLatch[123] = 1;
  state.showFps = 0;
  new (&state) PacingState(kDefaultFrameRate);
  EXPECT_EQ(state.rateChangedAtMs, 4321);
  EXPECT_EQ(state.clockMs, 0);
  EXPECT_EQ(state.targetFps, 30);
  EXPECT_EQ(state.keyLatch[123], 0);
  EXPECT_EQ(state.showFps, 1);
}

TEST(PacingState, ConstructionOverZeroedMemoryLeavesRateChangedAtZero) {
  alignas(PacingState) unsigned char memory[sizeof(PacingState)];
  memset(memory, 0, sizeof memory);
  auto* state = new (memory) PacingState(kDefaultFrameRate);
  EXPECT_EQ(state->rateChangedAtMs, 0);
}

TEST(ControlCommands, TableOfCommands) {
  struct Case {
    const char* label;
    int32_t startFps;
    uint32_t command;
    int32_t value;
    int32_t fps;
    int32_t frameMs;
  };
  const Case cases[] = {
      {"set 1", 30, CMD_SET_RATE, 1, 1, 1000},
      {"set 100", 30, CMD_SET_RATE, 100, 100, 10},
      {"set 60 truncates", 30, CMD_SET_RATE, 60, 60, 16},
      {"set 7", 30, CMD_SET_RATE, 7, 7, 142},
      {"set 0 ignored", 30, CMD_SET_RATE, 0, 30, 33},
      {"set 101 ignored", 30, CMD_SET_RATE, 101, 30, 33},
      {"set -5 ignored", 30, CMD_SET_RATE, -5, 30, 33},
      {"up ignores value", 30, CMD_RATE_UP, 50, 31, 32},
      {"up stops at 100", 100, CMD_RATE_UP, 0, 100, 10},
      {"down", 30, CMD_RATE_DOWN, 0, 29, 34},
      {"down stops at 1", 1, CMD_RATE_DOWN, 0, 1, 1000},
      {"code 12, past the last, ignored", 30, 12, 60, 30, 33},
      {"minus one is above 11", 30, 0xFFFFFFFFu, 60, 30, 33},
      {"high bit set is above 11", 30, 0x80000004u, 60, 30, 33},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    PacingState state(kDefaultFrameRate);
    state.SetTargetFps(c.startFps);
    RunControlCommand(state, c.command, c.value);
    EXPECT_EQ(state.targetFps, c.fps);
    EXPECT_EQ(state.targetFrameMs, c.frameMs);
  }
}

// The extended rate: its own field, the Part's two fields at its nearest
// whole rate; the keys step it keeping the fraction, within 1 to 1000.
TEST(ControlCommands, ExtendedRateAndItsKeys) {
  struct Case {
    const char* label;
    int32_t startCap;  // 0: none, the whole rate 30 in force
    uint32_t command;
    int32_t value;
    int32_t cap;
    int32_t fps;
    int32_t frameMs;
  };
  const Case cases[] = {
      {"141", 0, CMD_SET_CAP, 141'000, 141'000, 100, 10},
      {"59.94 rounds to 60", 0, CMD_SET_CAP, 59'940, 59'940, 60, 16},
      {"59.5 rounds up", 0, CMD_SET_CAP, 59'500, 59'500, 60, 16},
      {"59.499 rounds down", 0, CMD_SET_CAP, 59'499, 59'499, 59, 16},
      {"1 fps", 0, CMD_SET_CAP, 1'000, 1'000, 1, 1000},
      {"1000 fps", 0, CMD_SET_CAP, 1'000'000, 1'000'000, 100, 10},
      {"below 1 ignored", 0, CMD_SET_CAP, 999, 0, 30, 33},
      {"above 1000 ignored", 0, CMD_SET_CAP, 1'000'001, 0, 30, 33},
      {"negative ignored", 141'000, CMD_SET_CAP, -141'000, 141'000, 100, 10},
      {"up keeps the fraction", 59'940, CMD_RATE_UP, 0, 60'940, 61, 16},
      {"down keeps the fraction", 59'940, CMD_RATE_DOWN, 0, 58'940, 59, 16},
      {"down to 1", 2'000, CMD_RATE_DOWN, 0, 1'000, 1, 1000},
      {"down stops at 1", 1'000, CMD_RATE_DOWN, 0, 1'000, 1, 1000},
      {"down stops above 1 with a fraction", 1'500, CMD_RATE_DOWN, 0, 1'500, 2, 500},
      {"up to 1000", 999'000, CMD_RATE_UP, 0, 1'000'000, 100, 10},
      {"up stops at 1000", 1'000'000, CMD_RATE_UP, 0, 1'000'000, 100, 10},
      {"up stops below 1000 with a fraction", 999'940, CMD_RATE_UP, 0, 999'940, 100, 10},
      {"up past 100", 100'000, CMD_RATE_UP, 0, 101'000, 100, 10},
      {"a whole rate replaces it", 141'000, CMD_SET_RATE, 45, 0, 45, 22},
      {"a bad whole rate keeps it", 141'000, CMD_SET_RATE, 101, 141'000, 100, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    PacingState state(kDefaultFrameRate);
    EXPECT_EQ(state.capMilliFps, 0);
    if (c.startCap) state.SetCapRate(c.startCap);
    RunControlCommand(state, c.command, c.value);
    EXPECT_EQ(state.capMilliFps, c.cap);
    EXPECT_EQ(state.targetFps, c.fps);
    EXPECT_EQ(state.targetFrameMs, c.frameMs);
  }
  static_assert(CMD_SET_CAP == 11);
  static_assert(offsetof(PacingState, capMilliFps) > offsetof(PacingState, preciseSequence));
}

TEST(ControlCommands, SwitchesAndIgnoredCodesTouchNothingElse) {
  PacingState state(kDefaultFrameRate);
  RunControlCommand(state, CMD_PACING_OFF, 0);
  EXPECT_EQ(state.pacingOn, 0);
  RunControlCommand(state, CMD_PACING_ON, 0);
  EXPECT_EQ(state.pacingOn, 1);
  RunControlCommand(state, CMD_DISPLAY_OFF, 0);
  EXPECT_EQ(state.showFps, 0);
  RunControlCommand(state, CMD_DISPLAY_ON, 0);
  EXPECT_EQ(state.showFps, 1);

  unsigned char before[sizeof(PacingState)];
  memcpy(before, &state, sizeof state);
  for (uint32_t command : {12u, 100u, 0xFFFFFFFFu}) RunControlCommand(state, command, 5);
  RunControlCommand(state, CMD_LOG_CLOSE, 0);  // none open
  RunControlCommand(state, CMD_LOG_CLOSE, 0);
  EXPECT_EQ(memcmp(before, &state, sizeof state), 0);
}

// Tests and benchmarks make records of their own; only the library's unload
// may close what the process made.
TEST(ProcessOwned, ATemporaryRecordLeavesTheProcessResourcesAndTheUnloadReleasesThem) {
  PacingState state(kDefaultFrameRate);
  state.OpenLog();
  FILE* stream = processOwned.log.stream();
  ASSERT_NE(stream, nullptr);
  HFONT font = CreateFontW(-12, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, ANSI_CHARSET, OUT_DEFAULT_PRECIS,
                           CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH, L"Verdana");
  ASSERT_NE(font, nullptr);
  state.AdoptFont(font);
  HANDLE timer = processOwned.timer.Get();
  ASSERT_NE(timer, nullptr);

  { PacingState temporary(kDefaultFrameRate); }
  alignas(PacingState) unsigned char memory[sizeof(PacingState)];
  new (memory) PacingState(kDefaultFrameRate);  // dropped without a word, as the trivial record allows

  EXPECT_EQ(processOwned.log.stream(), stream);
  EXPECT_EQ(state.ProcessFont(), font);
  EXPECT_EQ(GetObjectType(font), static_cast<DWORD>(OBJ_FONT));
  EXPECT_EQ(processOwned.timer.Get(), timer);
  DWORD flags = 0;
  EXPECT_TRUE(GetHandleInformation(timer, &flags));

  processOwned.Release();
  EXPECT_EQ(processOwned.log.stream(), nullptr);
  EXPECT_EQ(GetObjectType(font), 0u) << "font not deleted";
  EXPECT_FALSE(GetHandleInformation(timer, &flags)) << "timer not closed";
  state.CloseLog();
}
