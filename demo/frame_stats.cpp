#include "frame_stats.h"

#include <algorithm>
#include <cmath>

FrameStats ComputeFrameStats(std::vector<double> periodsMs) {
  FrameStats stats;
  if (periodsMs.empty()) return stats;
  const size_t n = periodsMs.size();
  double sum = 0;
  for (double p : periodsMs) sum += p;
  stats.frames = static_cast<int>(n);
  stats.seconds = sum / 1000.0;
  stats.meanMs = sum / static_cast<double>(n);
  stats.fps = sum > 0 ? 1000.0 * static_cast<double>(n) / sum : 0;
  double squares = 0;
  for (double p : periodsMs) squares += (p - stats.meanMs) * (p - stats.meanMs);
  stats.stdevMs = n > 1 ? std::sqrt(squares / static_cast<double>(n - 1)) : 0;
  std::sort(periodsMs.begin(), periodsMs.end());
  const size_t rank = static_cast<size_t>(std::ceil(0.99 * static_cast<double>(n)));
  stats.p99Ms = periodsMs[std::max<size_t>(rank, 1) - 1];
  stats.maxMs = periodsMs.back();
  return stats;
}
