#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "frame_stats.h"
#include "value_counts.h"

TEST(ValueCounts, CountsBeyond32BitsKeepTheirOrderAndSums) {
  ValueCounts counts;
  counts.Add(33, UINT64_C(3000000000));  // beyond 2^31 on its own,
  counts.Add(34, UINT64_C(2000000000));  // beyond 2^32 together
  counts.Add(-5000, 1);                  // below the dense run
  counts.Add(90000, 2);                  // above it
  EXPECT_EQ(counts.total(), UINT64_C(5000000003));
  EXPECT_FALSE(counts.overflowed());
  const struct {
    uint64_t index;
    int64_t value;
  } nth[] = {{0, -5000},
             {1, 33},
             {UINT64_C(3000000000), 33},
             {UINT64_C(3000000001), 34},
             {UINT64_C(5000000000), 34},
             {UINT64_C(5000000001), 90000},
             {UINT64_C(5000000002), 90000}};
  for (const auto& n : nth) {
    SCOPED_TRACE(n.index);
    EXPECT_EQ(counts.Nth(n.index), n.value);
  }
  EXPECT_EQ(counts.SumOfLargest(2), 180000.0L);
  EXPECT_EQ(counts.SumOfLargest(5), 180000.0L + 3 * 34);
  EXPECT_EQ(counts.SumOfLargest(UINT64_C(2000000003)), 180000.0L + 34.0L * 2000000000 + 33);
  EXPECT_EQ(counts.CountAbove(33.5), UINT64_C(2000000002));
  EXPECT_EQ(counts.CountAbove(-6000), counts.total());
}

TEST(ValueCounts, RareValuesBeyondTheirTableAreRefusedNotMiscounted) {
  ValueCounts counts;
  for (size_t i = 0; i < ValueCounts::kMostSparseValues; ++i) {
    counts.Add(ValueCounts::kDenseHigh + static_cast<int64_t>(i));
  }
  counts.Add(ValueCounts::kDenseHigh);  // a value already in the table
  counts.Add(0);                        // and any in the dense run still count
  EXPECT_FALSE(counts.overflowed());
  counts.Add(ValueCounts::kDenseLow - 1);
  EXPECT_TRUE(counts.overflowed());
  EXPECT_EQ(counts.total(), ValueCounts::kMostSparseValues + 2);
}

// The summary from counts against the same figures from the sorted frame times.
TEST(FrameTally, FiguresFromCountsMatchTheSortedFrames) {
  std::vector<FrameRecord> frames;
  uint32_t seed = 7;
  for (int i = 0; i < 5003; ++i) {
    seed = seed * 1103515245u + 12345u;
    const int32_t spread = static_cast<int32_t>(seed >> 16);
    // Mostly in the dense run, some far below and above it.
    const int32_t game = i % 50 == 0 ? spread * 3 - 98000 : static_cast<int32_t>(spread % 70);
    frames.push_back({game, 30, static_cast<int32_t>(spread % 3) + 29});
  }
  const FrameSummary s = Summarize(frames, DeriveTarget(frames));
  std::vector<int64_t> times;
  for (const FrameRecord& frame : frames) times.push_back(FrameTimeMs(frame));
  std::sort(times.begin(), times.end());
  const size_t n = times.size();
  EXPECT_EQ(s.minMs, times.front());
  EXPECT_EQ(s.maxMs, times.back());
  EXPECT_DOUBLE_EQ(s.medianMs, static_cast<double>(times[n / 2]));  // an odd count
  EXPECT_EQ(s.p999Ms, times[(n * 999 + 999) / 1000 - 1]);
  ASSERT_EQ(s.low1Count, 51);
  long double slowest = 0;
  for (size_t i = n - 51; i < n; ++i) slowest += times[i];
  EXPECT_DOUBLE_EQ(s.low1MeanMs, static_cast<double>(slowest / 51));
  ASSERT_EQ(s.low01Count, 6);
  slowest = 0;
  for (size_t i = n - 6; i < n; ++i) slowest += times[i];
  EXPECT_DOUBLE_EQ(s.low01MeanMs, static_cast<double>(slowest / 6));
  long double squares = 0;
  for (int64_t time : times) squares += (time - static_cast<long double>(s.meanMs)) * (time - s.meanMs);
  EXPECT_NEAR(s.stdDevMs, static_cast<double>(std::sqrt(squares / n)), 1e-9);
}
