#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frame_stats.h"
#include "summary_text.h"

namespace {

std::vector<FrameRecord> Repeat(FrameRecord frame, int count) { return std::vector<FrameRecord>(count, frame); }

std::vector<FrameRecord> TwoHundredWithTwoSlow() {
  std::vector<FrameRecord> frames = Repeat({3, 30, 30}, 200);
  frames[50] = frames[150] = {50, 0, 2};
  return frames;
}

// Frame times 0, 1, ..., 1000 without sleeps: no target, and 1 % / 0.1 % of
// 1001 frames round up to 11 and 2 frames.
std::vector<FrameRecord> Ramp() {
  std::vector<FrameRecord> frames;
  for (int32_t i = 0; i <= 1000; ++i) frames.push_back({i, 0, 0});
  return frames;
}

struct SummaryCase {
  const char* label;
  std::vector<FrameRecord> frames;
  FrameSummary expected;
};

FrameSummary Expect(int64_t frames, int64_t spanMs, double meanMs, double medianMs, double stdDevMs, int64_t minMs,
                    int64_t maxMs, int64_t maxFrame, int64_t p999Ms, int64_t low1Count, double low1MeanMs,
                    int64_t low01Count, double low01MeanMs, bool targetKnown, int64_t over1, int64_t over5,
                    double meanOversleepMs, int64_t worstOversleepMs, int64_t worstOversleepFrame) {
  FrameSummary s;
  s.frames = frames;
  s.spanMs = spanMs;
  s.meanMs = meanMs;
  s.medianMs = medianMs;
  s.stdDevMs = stdDevMs;
  s.minMs = minMs;
  s.maxMs = maxMs;
  s.maxFrame = maxFrame;
  s.p999Ms = p999Ms;
  s.low1Count = low1Count;
  s.low1MeanMs = low1MeanMs;
  s.low01Count = low01Count;
  s.low01MeanMs = low01MeanMs;
  s.targetKnown = targetKnown;
  s.over1Frames = over1;
  s.over5Frames = over5;
  s.meanOversleepMs = meanOversleepMs;
  s.worstOversleepMs = worstOversleepMs;
  s.worstOversleepFrame = worstOversleepFrame;
  return s;
}

}  // namespace

TEST(Summarize, SmallLogsGiveTheirExactFigures) {
  const SummaryCase cases[] = {
      {"one frame", {{10, 23, 23}}, Expect(1, 33, 33, 33, 0, 33, 33, 0, 33, 1, 33, 1, 33, true, 0, 0, 0, 0, 0)},
      // Times 33, 34, 40, 33 against 33: one ms over is not "more than 1 ms".
      {"four frames, one slow",
       {{10, 23, 23}, {10, 23, 24}, {40, 0, 0}, {12, 21, 21}},
       Expect(4, 140, 35, 33.5, 2.9154759474226504, 33, 40, 2, 40, 1, 40, 1, 40, true, 1, 1, 0.25, 1, 1)},
      {"two hundred frames, two slow", TwoHundredWithTwoSlow(),
       Expect(200, 6638, 33.19, 33, 1.890476130502578, 33, 52, 50, 52, 2, 52, 1, 52, true, 2, 2, 0.02, 2, 50)},
      {"1001 frames, rounding the slowest up", Ramp(),
       Expect(1001, 500500, 500, 500, 288.9636655359978, 0, 1000, 1000, 999, 11, 995, 2, 999.5, false, 0, 0, 0, 0, 0)},
      // Hotkeys: 33 ms for two frames, then 16; each frame is held to its own target.
      {"target changed",
       {{3, 30, 31}, {3, 30, 30}, {3, 13, 13}, {10, 6, 7}, {20, 0, 0}, {30, 0, 0}},
       Expect(6, 150, 25, 25, 7.52772652709081, 16, 34, 0, 34, 1, 34, 1, 34, true, 2, 1, 1.0 / 3, 1, 0)},
      {"every frame slower than any target",
       {{40, 0, 0}, {45, 0, 1}},
       Expect(2, 86, 43, 43, 3, 40, 46, 1, 46, 1, 46, 1, 46, false, 0, 0, 0.5, 1, 1)},
      {"a sleep cut short",
       {{5, 28, 27}, {5, 28, 28}},
       Expect(2, 65, 32.5, 32.5, 0.5, 32, 33, 1, 33, 1, 33, 1, 33, true, 0, 0, -0.5, 0, 1)},
  };
  for (const SummaryCase& c : cases) {
    SCOPED_TRACE(c.label);
    const FrameSummary s = Summarize(c.frames, DeriveTarget(c.frames));
    const FrameSummary& e = c.expected;
    EXPECT_EQ(s.frames, e.frames);
    EXPECT_EQ(s.spanMs, e.spanMs);
    EXPECT_NEAR(s.meanMs, e.meanMs, 1e-9);
    EXPECT_DOUBLE_EQ(s.medianMs, e.medianMs);
    EXPECT_NEAR(s.stdDevMs, e.stdDevMs, 1e-9);
    EXPECT_EQ(s.minMs, e.minMs);
    EXPECT_EQ(s.maxMs, e.maxMs);
    EXPECT_EQ(s.maxFrame, e.maxFrame);
    EXPECT_EQ(s.p999Ms, e.p999Ms);
    EXPECT_EQ(s.low1Count, e.low1Count);
    EXPECT_DOUBLE_EQ(s.low1MeanMs, e.low1MeanMs);
    EXPECT_EQ(s.low01Count, e.low01Count);
    EXPECT_DOUBLE_EQ(s.low01MeanMs, e.low01MeanMs);
    EXPECT_EQ(s.targetKnown, e.targetKnown);
    EXPECT_EQ(s.over1Frames, e.over1Frames);
    EXPECT_EQ(s.over5Frames, e.over5Frames);
    EXPECT_NEAR(s.meanOversleepMs, e.meanOversleepMs, 1e-12);
    EXPECT_EQ(s.worstOversleepMs, e.worstOversleepMs);
    EXPECT_EQ(s.worstOversleepFrame, e.worstOversleepFrame);
  }
}

TEST(Summarize, GivenTargetReplacesTheLogs) {
  // 20 ms frames: on target for 50 fps, 4 over for 60 fps (16 ms), never over for 30.
  const std::vector<FrameRecord> frames = Repeat({4, 16, 16}, 10);
  const struct {
    int32_t fps;
    int64_t over1;
  } cases[] = {{50, 0}, {60, 10}, {30, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fps);
    EXPECT_EQ(Summarize(frames, FixedTarget(c.fps * 1000)).over1Frames, c.over1);
  }
}

TEST(Summarize, FramesBeyond32BitsAddUp) {
  const std::vector<FrameRecord> frames = Repeat({INT32_MAX, 0, INT32_MAX}, 3);
  const FrameSummary s = Summarize(frames, DeriveTarget(frames));
  EXPECT_EQ(s.spanMs, 3 * (2 * static_cast<int64_t>(INT32_MAX)));
  EXPECT_EQ(s.maxMs, 2 * static_cast<int64_t>(INT32_MAX));
  EXPECT_EQ(s.worstOversleepMs, INT32_MAX);
}

TEST(DeriveTarget, ReadsOnlyUnclampedSleepsAndFollowsChanges) {
  struct Case {
    const char* label;
    std::vector<FrameRecord> frames;
    std::vector<TargetSegment> segments;
    int32_t mainTargetMs;
  } cases[] = {
      {"a long first frame, then steady", {{900, 0, 0}, {3, 30, 31}, {4, 29, 29}}, {{0, 33}}, 33},
      {"sleeps at the 100 ms cap say nothing", {{5, 100, 100}, {950, 50, 50}}, {{0, 1000}}, 1000},
      {"no sleep at all", {{40, 0, 0}, {50, 0, 0}}, {}, 0},
      {"beyond the longest target", {{2000, 50, 50}}, {}, 0},
      {"negative game time after the launcher's reset", {{-3, 36, 36}, {3, 30, 30}}, {{0, 33}}, 33},
      {"F12 twice", {{3, 30, 30}, {3, 29, 29}, {3, 28, 28}, {3, 28, 28}}, {{0, 33}, {1, 32}, {2, 31}}, 31},
      {"a tie goes to the shorter target",
       {{3, 30, 30}, {3, 30, 30}, {3, 13, 13}, {3, 13, 13}},
       {{0, 33}, {2, 16}},
       16},
      {"slow frames keep the last target", {{3, 13, 13}, {40, 0, 0}, {40, 0, 0}, {3, 30, 30}}, {{0, 16}, {3, 33}}, 16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const TargetTrack track = DeriveTarget(c.frames);
    ASSERT_EQ(track.segments.size(), c.segments.size());
    for (size_t i = 0; i < c.segments.size(); ++i) {
      EXPECT_EQ(track.segments[i].firstFrame, c.segments[i].firstFrame);
      EXPECT_EQ(track.segments[i].targetMs, c.segments[i].targetMs);
    }
    EXPECT_EQ(track.mainTargetMs, c.mainTargetMs);
    EXPECT_EQ(track.givenMilliFps, 0);
  }
}

TEST(FixedTarget, AppliesTheRateAsTheHookDoes) {
  const struct {
    int32_t fps;
    int32_t ms;
  } cases[] = {{1, 1000}, {7, 142}, {30, 33}, {60, 16}, {100, 10}, {144, 6}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fps);
    const TargetTrack track = FixedTarget(c.fps * 1000);
    ASSERT_EQ(track.segments.size(), 1u);
    EXPECT_EQ(track.segments[0].firstFrame, 0);
    EXPECT_EQ(track.segments[0].targetMs, c.ms);
    EXPECT_EQ(track.mainTargetMs, c.ms);
    EXPECT_EQ(track.givenMilliFps, c.fps * 1000);
  }
}

TEST(SummaryText, PrintsEveryFigureWithItsUnit) {
  const std::vector<FrameRecord> frames = {{10, 23, 23}, {10, 23, 24}, {40, 0, 0}, {12, 21, 21}};
  const TargetTrack target = DeriveTarget(frames);
  EXPECT_EQ(FormatSummary("log.txt", Summarize(frames, target), target),
            "log.txt: 4 frames over 0.14 s\n"
            "  Target frame time   33 ms (30 fps), read from the log\n"
            "  Mean frame time     35.00 ms (28.6 fps)\n"
            "  Median frame time   33.5 ms (29.9 fps)\n"
            "  1 % low             25.0 fps (the slowest frame: 40.00 ms)\n"
            "  0.1 % low           25.0 fps (the slowest frame: 40.00 ms)\n"
            "  Standard deviation  2.92 ms\n"
            "  Longest frame       40 ms (frame 3)\n"
            "  Over target         by more than 1 ms: 1 frame (25.00 %), by more than 5 ms: 1 (25.00 %)\n"
            "  Oversleep           mean 0.25 ms, worst 1 ms (frame 2)\n");
}

TEST(SummaryText, NamesTheSlowestFramesAndAnUnknownTarget) {
  const std::vector<FrameRecord> frames = Ramp();
  const TargetTrack target = DeriveTarget(frames);
  const std::string text = FormatSummary("ramp.txt", Summarize(frames, target), target);
  EXPECT_NE(text.find("  1 % low             1.0 fps (mean of the slowest 11 frames: 995.00 ms)\n"), std::string::npos)
      << text;
  EXPECT_NE(text.find("  0.1 % low           1.0 fps (mean of the slowest 2 frames: 999.50 ms)\n"), std::string::npos)
      << text;
  EXPECT_NE(text.find("  Target frame time   unknown: no frame asked for a sleep of 1 to 99 ms"), std::string::npos)
      << text;
  EXPECT_NE(text.find("  Over target         not counted, the target is unknown\n"), std::string::npos) << text;
}

TEST(SummaryText, DescribesTargetsAndSpans) {
  TargetTrack changed;
  changed.segments = {{0, 33}, {10, 16}, {20, 33}};
  changed.mainTargetMs = 33;
  const struct {
    const char* label;
    std::string text;
    const char* expected;
  } cases[] = {
      {"one rate", FormatTargetRate(33), "30 fps"},
      {"rates sharing a frame time", FormatTargetRate(16), "59-62 fps"},
      {"a frame time no rate gives", FormatTargetRate(7), "142.9 fps"},
      {"given", DescribeTarget(FixedTarget(60'000)), "16 ms (60 fps, given with /t)"},
      {"given with decimals", DescribeTarget(FixedTarget(59'940)), "16 ms (59.94 fps, given with /t)"},
      {"given above 100", DescribeTarget(FixedTarget(141'000)), "7 ms (141 fps, given with /t)"},
      {"changed", DescribeTarget(changed), "changed 2 times between 16 and 33 ms; 33 ms (30 fps) on most frames"},
      {"seconds", FormatSpan(6530), "6.53 s"},
      {"minutes", FormatSpan(480500), "8 min 0.5 s"},
      {"hours", FormatSpan(28144000), "7 h 49 min 04 s"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(c.text, c.expected);
  }
}
