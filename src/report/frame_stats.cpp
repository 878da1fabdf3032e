#include "frame_stats.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace {

// The hook library asks for at most this much sleep; an asked sleep of 0 or
// of the cap says only that the target lies at or beyond the frame's time.
constexpr int32_t kMaxAskedSleepMs = 100;
// Targets the hook library can hold: 1 to 100 frames per second.
constexpr int32_t kLongestTargetMs = 1000;

}  // namespace

int32_t TargetMsForFps(int32_t fps) { return fps > 0 ? 1000 / fps : 0; }

int32_t TargetMsForMilliFps(int32_t milliFps) { return milliFps > 0 ? 1'000'000 / milliFps : 0; }

double FpsOf(double frameMs) { return frameMs > 0 ? 1000.0 / frameMs : 0; }

void TargetReader::Add(const FrameRecord& frame) {
  const int64_t index = frames_++;
  if (frame.sleepMs <= 0 || frame.sleepMs >= kMaxAskedSleepMs) return;
  const int64_t target = static_cast<int64_t>(frame.frameMs) + frame.sleepMs;
  if (target < 1 || target > kLongestTargetMs) return;  // not from a pacing step
  const int32_t targetMs = static_cast<int32_t>(target);
  if (track_.segments.empty()) {
    track_.segments.push_back({0, targetMs});
  } else if (track_.segments.back().targetMs != targetMs && !overflowed_) {
    if (track_.segments.size() == kMostSegments) {
      overflowed_ = true;
      return;
    }
    framesPerTarget_[track_.segments.back().targetMs] += index - segmentStart_;
    segmentStart_ = index;
    track_.segments.push_back({segmentStart_, targetMs});
  }
}

TargetTrack TargetReader::Finish() const {
  TargetTrack track = track_;
  if (track.segments.empty()) return track;
  std::map<int32_t, int64_t> framesPerTarget = framesPerTarget_;
  framesPerTarget[track.segments.back().targetMs] += frames_ - segmentStart_;
  int64_t most = 0;
  for (const auto& [targetMs, count] : framesPerTarget) {
    if (count > most) {  // ties go to the shorter target, the map's first
      most = count;
      track.mainTargetMs = targetMs;
    }
  }
  return track;
}

TargetTrack DeriveTarget(const std::vector<FrameRecord>& frames) {
  TargetReader reader;
  for (const FrameRecord& frame : frames) reader.Add(frame);
  return reader.Finish();
}

TargetTrack FixedTarget(int32_t milliFps) {
  TargetTrack track;
  track.givenMilliFps = milliFps;
  track.mainTargetMs = TargetMsForMilliFps(milliFps);
  track.segments.push_back({0, track.mainTargetMs});
  return track;
}

int32_t TargetCursor::At(int64_t frame) {
  if (!started_) {
    started_ = true;
    current_ = track_.segments.empty() ? 0 : track_.segments[0].targetMs;
  }
  while (next_ < track_.segments.size() && track_.segments[next_].firstFrame <= frame) {
    current_ = track_.segments[next_].targetMs;
    ++next_;
  }
  return current_;
}

void FrameTally::Add(const FrameRecord& frame, int32_t targetMs) {
  const int64_t i = frames_++;
  const int64_t time = FrameTimeMs(frame);
  frameTimes_.Add(time);
  spanMs_ += time;
  if (i == 0) minMs_ = maxMs_ = time;
  minMs_ = std::min(minMs_, time);
  if (time > maxMs_) {
    maxMs_ = time;
    maxFrame_ = i;
  }
  if (targetMs == 0) {
    if (!targetKnown_) waitingTimes_.Add(time);
  } else {
    if (!targetKnown_) {
      targetKnown_ = true;
      waitingTimes_.ForEach([&](int64_t waiting, uint64_t count) {
        if (waiting - targetMs > 1) over1Times_.Add(waiting, count);
        if (waiting - targetMs > 5) over5Times_.Add(waiting, count);
      });
    }
    const int64_t over = time - targetMs;
    if (over > 1) over1Times_.Add(time);
    if (over > 5) over5Times_.Add(time);
  }
  const int64_t oversleep = OversleepMs(frame);
  oversleeps_.Add(oversleep);
  if (i == 0 || oversleep > worstOversleepMs_) {
    worstOversleepMs_ = oversleep;
    worstOversleepFrame_ = i;
  }
  oversleepSum_ += oversleep;
  minOversleepMs_ = i == 0 ? oversleep : std::min(minOversleepMs_, oversleep);
  realSleeps_.Add(frame.realSleepMs);
  if (i == 0 || frame.realSleepMs > maxRealSleepMs_) {
    maxRealSleepMs_ = frame.realSleepMs;
    maxRealSleepFrame_ = i;
  }
  maxAskedSleepMs_ = i == 0 ? frame.sleepMs : std::max(maxAskedSleepMs_, frame.sleepMs);
}

bool FrameTally::overflowed() const {
  return frameTimes_.overflowed() || over1Times_.overflowed() || over5Times_.overflowed() || realSleeps_.overflowed() ||
         oversleeps_.overflowed() || waitingTimes_.overflowed();
}

FrameSummary FrameTally::Summary() const {
  FrameSummary summary;
  const int64_t count = frames_;
  summary.frames = count;
  if (count == 0) return summary;
  const uint64_t total = static_cast<uint64_t>(count);

  summary.targetKnown = targetKnown_;
  summary.spanMs = spanMs_;
  summary.minMs = minMs_;
  summary.maxMs = maxMs_;
  summary.maxFrame = maxFrame_;
  summary.over1Frames = static_cast<int64_t>(over1Times_.total());
  summary.over5Frames = static_cast<int64_t>(over5Times_.total());
  summary.worstOversleepMs = worstOversleepMs_;
  summary.worstOversleepFrame = worstOversleepFrame_;
  summary.meanMs = static_cast<double>(spanMs_) / count;
  summary.meanOversleepMs = static_cast<double>(oversleepSum_) / count;

  long double squares = 0;
  frameTimes_.ForEach([&](int64_t time, uint64_t n) {
    const long double deviation = time - static_cast<long double>(summary.meanMs);
    squares += deviation * deviation * static_cast<long double>(n);
  });
  summary.stdDevMs = static_cast<double>(std::sqrt(squares / count));

  const uint64_t middle = total / 2;
  if (total % 2 == 1) {
    summary.medianMs = static_cast<double>(frameTimes_.Nth(middle));
  } else {
    summary.medianMs =
        (static_cast<double>(frameTimes_.Nth(middle - 1)) + static_cast<double>(frameTimes_.Nth(middle))) / 2;
  }

  // Nearest rank: the smallest time that at least 99.9 % of frames do not exceed.
  const int64_t rank = (count * 999 + 999) / 1000;
  summary.p999Ms = frameTimes_.Nth(static_cast<uint64_t>(rank - 1));

  summary.low1Count = std::max<int64_t>(1, (count + 99) / 100);
  summary.low1MeanMs =
      static_cast<double>(frameTimes_.SumOfLargest(static_cast<uint64_t>(summary.low1Count)) / summary.low1Count);
  summary.low01Count = std::max<int64_t>(1, (count + 999) / 1000);
  summary.low01MeanMs =
      static_cast<double>(frameTimes_.SumOfLargest(static_cast<uint64_t>(summary.low01Count)) / summary.low01Count);
  return summary;
}

FrameTally TallyFrames(const std::vector<FrameRecord>& frames, const TargetTrack& target) {
  FrameTally tally;
  TargetCursor cursor(target);
  for (size_t i = 0; i < frames.size(); ++i) tally.Add(frames[i], cursor.At(static_cast<int64_t>(i)));
  return tally;
}

FrameSummary Summarize(const std::vector<FrameRecord>& frames, const TargetTrack& target) {
  return TallyFrames(frames, target).Summary();
}
