#include "pacing_state.h"

#include <gtest/gtest.h>

TEST(ControlCommands, SetRateSixtyGivesSixteen) {
  PacingState state(kInitialFps);
  RunControlCommand(state, CMD_SET_RATE, 60);
  EXPECT_EQ(state.targetFps, 60);
  EXPECT_EQ(state.targetFrameMs, 16);
}
