// Figures over a log's frames: the target frame time and the summary a
// player compares. Pure code over the parsed frames, which it takes one at a
// time, in memory that does not grow with the log.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "frame_log.h"
#include "value_counts.h"

// From this frame on (0-based), the target frame time was targetMs.
struct TargetSegment {
  int64_t firstFrame;
  int32_t targetMs;
};

// The target frame time over the frames: one segment, several when the rate
// was changed with the hotkeys, none when it cannot be known.
struct TargetTrack {
  std::vector<TargetSegment> segments;  // in frame order, the first at frame 0
  int32_t givenMilliFps = 0;            // the rate given on the command line (thousandths), 0 when read from the log
  int32_t mainTargetMs = 0;             // the target of most frames; 0 when unknown

  bool known() const { return !segments.empty(); }
};

// The rate's frame time as the hook library applies it: 1000 / fps, truncated.
int32_t TargetMsForFps(int32_t fps);
// The same for a rate in thousandths of a frame per second: 1000000 / milliFps, truncated.
int32_t TargetMsForMilliFps(int32_t milliFps);

// Reads the target from frames whose asked sleep was not clamped (1 to 99 ms):
// there, frame time + asked sleep is the target exactly. Frames before the
// first such frame get its target, later ones the latest one before them.
class TargetReader {
 public:
  // A log whose target changes more often than this is no hotkey's work.
  static constexpr size_t kMostSegments = 65536;

  // Reads the next frame in log order.
  void Add(const FrameRecord& frame);
  // The target of the frame read last, 0 while none is known.
  int32_t currentTargetMs() const { return track_.segments.empty() ? 0 : track_.segments.back().targetMs; }
  // The track of the frames read; without the segments beyond kMostSegments.
  TargetTrack Finish() const;
  bool overflowed() const { return overflowed_; }

 private:
  TargetTrack track_;
  std::map<int32_t, int64_t> framesPerTarget_;  // of the segments before the last
  int64_t segmentStart_ = 0;
  int64_t frames_ = 0;
  bool overflowed_ = false;
};

// The same over frames held in memory.
TargetTrack DeriveTarget(const std::vector<FrameRecord>& frames);

// The same target for every frame, from a given rate in thousandths.
TargetTrack FixedTarget(int32_t milliFps);

// Walks a track's segments alongside a frame index that only grows.
class TargetCursor {
 public:
  explicit TargetCursor(const TargetTrack& track) : track_(track) {}
  // The target at frame (0-based, never less than on the previous call).
  int32_t At(int64_t frame);

 private:
  const TargetTrack& track_;
  size_t next_ = 1;
  int32_t current_ = 0;
  bool started_ = false;
};

struct FrameSummary {
  int64_t frames = 0;
  int64_t spanMs = 0;  // sum of frame times
  double meanMs = 0;
  double medianMs = 0;  // the middle frame time; for an even count the mean of the two middle ones
  double stdDevMs = 0;  // population standard deviation
  int64_t minMs = 0;
  int64_t maxMs = 0;
  int64_t maxFrame = 0;  // 0-based frame of the longest frame time (the first of equals)
  int64_t p999Ms = 0;    // 99.9th percentile frame time (nearest rank)

  // "1 % low": the slowest ceil(1 % of frames) frames, at least one, and the
  // mean of their frame times; likewise for 0.1 %.
  int64_t low1Count = 0;
  double low1MeanMs = 0;
  int64_t low01Count = 0;
  double low01MeanMs = 0;

  bool targetKnown = false;
  int64_t over1Frames = 0;  // frame time more than target + 1 ms
  int64_t over5Frames = 0;  // frame time more than target + 5 ms

  // Oversleep (real - asked sleep) over every frame; a frame that asked for
  // no sleep still yields, and what that took counts too.
  double meanOversleepMs = 0;
  int64_t worstOversleepMs = 0;
  int64_t worstOversleepFrame = 0;  // 0-based, the first of equals
};

// Tallies of every frame, exact, for the summary and the picture: counts of
// each whole-millisecond value rather than the values themselves.
class FrameTally {
 public:
  // Counts the next frame in log order, held to targetMs. While no target is
  // known yet (0), its frames wait for the first one, which is theirs too.
  void Add(const FrameRecord& frame, int32_t targetMs);
  // The summary of the frames counted; every figure 0 without frames.
  FrameSummary Summary() const;
  // A count ran out of room (see ValueCounts): the figures are not exact.
  bool overflowed() const;

  int64_t frames() const { return frames_; }
  const ValueCounts& frameTimes() const { return frameTimes_; }
  // Frame times of the frames more than 1 (5) ms over their own target.
  const ValueCounts& over1Times() const { return over1Times_; }
  const ValueCounts& over5Times() const { return over5Times_; }
  const ValueCounts& realSleeps() const { return realSleeps_; }
  const ValueCounts& oversleeps() const { return oversleeps_; }
  int32_t maxAskedSleepMs() const { return maxAskedSleepMs_; }
  int32_t maxRealSleepMs() const { return maxRealSleepMs_; }
  int64_t maxRealSleepFrame() const { return maxRealSleepFrame_; }  // 0-based, the first of equals
  int64_t minOversleepMs() const { return minOversleepMs_; }

 private:
  ValueCounts frameTimes_, over1Times_, over5Times_, realSleeps_, oversleeps_;
  ValueCounts waitingTimes_;  // frame times of the frames before the first target
  bool targetKnown_ = false;
  int64_t frames_ = 0;
  int64_t spanMs_ = 0;
  int64_t minMs_ = 0, maxMs_ = 0, maxFrame_ = 0;
  int64_t oversleepSum_ = 0;
  int64_t worstOversleepMs_ = 0, worstOversleepFrame_ = 0;
  int32_t maxAskedSleepMs_ = 0, maxRealSleepMs_ = 0;
  int64_t maxRealSleepFrame_ = 0;
  int64_t minOversleepMs_ = 0;
};

// The tally of frames held in memory, each held to its target on the track.
FrameTally TallyFrames(const std::vector<FrameRecord>& frames, const TargetTrack& target);

// The summary of frames held in memory.
FrameSummary Summarize(const std::vector<FrameRecord>& frames, const TargetTrack& target);

// Frames per second of a frame time, 0 for a frame time of 0 or less.
double FpsOf(double frameMs);
