// Frame-period statistics of the demo game, over plain numbers.
#pragma once

#include <vector>

struct FrameStats {
  int frames = 0;      // periods measured
  double seconds = 0;  // their sum
  double fps = 0;
  double meanMs = 0;
  double stdevMs = 0;  // sample standard deviation
  double p99Ms = 0;    // nearest rank
  double maxMs = 0;
};

// Statistics of frame periods in milliseconds; all zero for an empty list.
FrameStats ComputeFrameStats(std::vector<double> periodsMs);
