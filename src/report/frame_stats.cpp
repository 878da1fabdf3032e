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

// Mean of the count largest values, which nth_element has put at the end.
double MeanOfSlowest(std::vector<int64_t>& times, int64_t count) {
  const auto first = times.end() - count;
  std::nth_element(times.begin(), first, times.end());
  long double sum = 0;
  for (auto it = first; it != times.end(); ++it) sum += *it;
  return static_cast<double>(sum / count);
}

}  // namespace

int32_t TargetMsForFps(int32_t fps) { return fps > 0 ? 1000 / fps : 0; }

double FpsOf(double frameMs) { return frameMs > 0 ? 1000.0 / frameMs : 0; }

TargetTrack DeriveTarget(const std::vector<FrameRecord>& frames) {
  TargetTrack track;
  std::map<int32_t, int64_t> framesPerTarget;
  int64_t segmentStart = 0;
  for (size_t i = 0; i < frames.size(); ++i) {
    const FrameRecord& frame = frames[i];
    if (frame.sleepMs <= 0 || frame.sleepMs >= kMaxAskedSleepMs) continue;
    const int64_t target = static_cast<int64_t>(frame.frameMs) + frame.sleepMs;
    if (target < 1 || target > kLongestTargetMs) continue;  // not from a pacing step
    const int32_t targetMs = static_cast<int32_t>(target);
    if (track.segments.empty()) {
      track.segments.push_back({0, targetMs});
    } else if (track.segments.back().targetMs != targetMs) {
      framesPerTarget[track.segments.back().targetMs] += static_cast<int64_t>(i) - segmentStart;
      segmentStart = static_cast<int64_t>(i);
      track.segments.push_back({segmentStart, targetMs});
    }
  }
  if (track.segments.empty()) return track;
  framesPerTarget[track.segments.back().targetMs] += static_cast<int64_t>(frames.size()) - segmentStart;
  int64_t most = 0;
  for (const auto& [targetMs, count] : framesPerTarget) {
    if (count > most) {  // ties go to the shorter target, the map's first
      most = count;
      track.mainTargetMs = targetMs;
    }
  }
  return track;
}

TargetTrack FixedTarget(int32_t fps) {
  TargetTrack track;
  track.givenFps = fps;
  track.mainTargetMs = TargetMsForFps(fps);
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

FrameSummary Summarize(const std::vector<FrameRecord>& frames, const TargetTrack& target) {
  FrameSummary summary;
  const int64_t count = static_cast<int64_t>(frames.size());
  summary.frames = count;
  if (count == 0) return summary;

  std::vector<int64_t> times(frames.size());
  summary.targetKnown = target.known();
  TargetCursor cursor(target);
  summary.minMs = summary.maxMs = FrameTimeMs(frames[0]);
  int64_t oversleepSum = 0;
  for (int64_t i = 0; i < count; ++i) {
    const FrameRecord& frame = frames[i];
    const int64_t time = FrameTimeMs(frame);
    times[i] = time;
    summary.spanMs += time;
    summary.minMs = std::min(summary.minMs, time);
    if (time > summary.maxMs) {
      summary.maxMs = time;
      summary.maxFrame = i;
    }
    if (summary.targetKnown) {
      const int64_t over = time - cursor.At(i);
      if (over > 1) ++summary.over1Frames;
      if (over > 5) ++summary.over5Frames;
    }
    const int64_t oversleep = OversleepMs(frame);
    if (i == 0 || oversleep > summary.worstOversleepMs) {
      summary.worstOversleepMs = oversleep;
      summary.worstOversleepFrame = i;
    }
    oversleepSum += oversleep;
  }
  summary.meanMs = static_cast<double>(summary.spanMs) / count;
  summary.meanOversleepMs = static_cast<double>(oversleepSum) / count;

  long double squares = 0;
  for (int64_t time : times) {
    const long double deviation = time - static_cast<long double>(summary.meanMs);
    squares += deviation * deviation;
  }
  summary.stdDevMs = static_cast<double>(std::sqrt(squares / count));

  const auto middle = times.begin() + count / 2;
  std::nth_element(times.begin(), middle, times.end());
  if (count % 2 == 1) {
    summary.medianMs = static_cast<double>(*middle);
  } else {
    const int64_t upper = *middle;
    const int64_t lower = *std::max_element(times.begin(), middle);
    summary.medianMs = (static_cast<double>(lower) + static_cast<double>(upper)) / 2;
  }

  // Nearest rank: the smallest time that at least 99.9 % of frames do not exceed.
  const int64_t rank = (count * 999 + 999) / 1000;
  const auto p999 = times.begin() + (rank - 1);
  std::nth_element(times.begin(), p999, times.end());
  summary.p999Ms = *p999;

  summary.low1Count = std::max<int64_t>(1, (count + 99) / 100);
  summary.low1MeanMs = MeanOfSlowest(times, summary.low1Count);
  summary.low01Count = std::max<int64_t>(1, (count + 999) / 1000);
  summary.low01MeanMs = MeanOfSlowest(times, summary.low01Count);
  return summary;
}
