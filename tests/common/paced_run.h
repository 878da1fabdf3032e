// What every renderer's end-to-end test reads from a demo run held at 20
// frames per second, whichever library paced it.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "chain_harness.h"

// 50 ms per frame: a frame paced twice would show as about 100.
inline void ExpectFramesAt20(const std::map<std::string, std::string>& report) {
  EXPECT_GT(ReportNumber(report, "mean_ms"), 42);
  EXPECT_LT(ReportNumber(report, "mean_ms"), 75);
}

// Still paced at the end: the game's copy measured the rate into the record.
inline void ExpectMeasuredAt20(volatile PacingState* record) {
  EXPECT_GE(record->measuredFps, 13);
  EXPECT_LE(record->measuredFps, 21);
}

// Two devices (or contexts, or swap chains) presenting in turn: the same
// number of paced frames each.
inline void ExpectPacedInTurn(const std::map<std::string, std::string>& report) {
  const double first = ReportNumber(report, "frames_device0");
  const double second = ReportNumber(report, "frames_device1");
  EXPECT_GT(second, 20);
  EXPECT_LE(first - second, 1);
  EXPECT_GE(first - second, 0);
}
