#include "pacing_state.h"

#include <gtest/gtest.h>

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
      {"code 11, past the last, ignored", 30, 11, 60, 30, 33},
      {"minus one is above 10", 30, 0xFFFFFFFFu, 60, 30, 33},
      {"high bit set is above 10", 30, 0x80000004u, 60, 30, 33},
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
  for (uint32_t command : {11u, 100u, 0xFFFFFFFFu}) RunControlCommand(state, command, 5);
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
