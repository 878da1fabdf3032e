#include "summary_text.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

#include "rate_text.h"

namespace {

constexpr int32_t kLowestRate = 1;
constexpr int32_t kHighestRate = 100;

double Percent(int64_t part, int64_t whole) { return whole > 0 ? 100.0 * part / whole : 0; }

const char* Plural(int64_t count, const char* one, const char* many) { return count == 1 ? one : many; }

std::string DescribeLow(int64_t count, double meanMs) {
  if (count == 1) return Format("%.1f fps (the slowest frame: %.2f ms)", FpsOf(meanMs), meanMs);
  return Format("%.1f fps (mean of the slowest %lld frames: %.2f ms)", FpsOf(meanMs), static_cast<long long>(count),
                meanMs);
}

}  // namespace

std::string Format(const char* format, ...) {
  char buffer[256];
  va_list args;
  va_start(args, format);
  va_list copy;
  va_copy(copy, args);
  const int length = std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  std::string text;
  if (length < 0) {
    va_end(copy);
    return text;
  }
  if (static_cast<size_t>(length) < sizeof buffer) {
    text.assign(buffer, static_cast<size_t>(length));
  } else {
    text.resize(static_cast<size_t>(length));
    std::vsnprintf(text.data(), text.size() + 1, format, copy);
  }
  va_end(copy);
  return text;
}

std::string FormatSpan(int64_t ms) {
  if (ms < 0) return Format("%.2f s", ms / 1000.0);
  if (ms < 60 * 1000) return Format("%.2f s", ms / 1000.0);
  if (ms < 60 * 60 * 1000) {
    return Format("%lld min %.1f s", static_cast<long long>(ms / 60000), (ms % 60000) / 1000.0);
  }
  const int64_t seconds = ms / 1000;
  return Format("%lld h %02d min %02d s", static_cast<long long>(seconds / 3600), static_cast<int>(seconds / 60 % 60),
                static_cast<int>(seconds % 60));
}

std::string FormatTargetRate(int32_t targetMs) {
  int32_t lowest = 0;
  int32_t highest = 0;
  for (int32_t fps = kLowestRate; fps <= kHighestRate; ++fps) {
    if (TargetMsForFps(fps) != targetMs) continue;
    if (lowest == 0) lowest = fps;
    highest = fps;
  }
  if (lowest == 0) return Format("%.1f fps", FpsOf(targetMs));
  if (lowest == highest) return Format("%d fps", lowest);
  return Format("%d-%d fps", lowest, highest);
}

std::string DescribeTarget(const TargetTrack& target) {
  if (!target.known()) return "unknown: no frame asked for a sleep of 1 to 99 ms (give it with /t:fps)";
  if (target.givenMilliFps > 0) {
    char rate[16];
    FormatMilliRate(target.givenMilliFps, rate, sizeof rate);
    return Format("%d ms (%s fps, given with /t)", target.mainTargetMs, rate);
  }
  if (target.segments.size() == 1) {
    return Format("%d ms (%s), read from the log", target.mainTargetMs, FormatTargetRate(target.mainTargetMs).c_str());
  }
  int32_t shortest = target.segments[0].targetMs;
  int32_t longest = shortest;
  for (const TargetSegment& segment : target.segments) {
    shortest = std::min(shortest, segment.targetMs);
    longest = std::max(longest, segment.targetMs);
  }
  const size_t changes = target.segments.size() - 1;
  return Format("changed %lld %s between %d and %d ms; %d ms (%s) on most frames", static_cast<long long>(changes),
                Plural(static_cast<int64_t>(changes), "time", "times"), shortest, longest, target.mainTargetMs,
                FormatTargetRate(target.mainTargetMs).c_str());
}

std::string FormatSummary(std::string_view logName, const FrameSummary& summary, const TargetTrack& target) {
  std::string text = Format("%.*s: %lld %s over %s\n", static_cast<int>(logName.size()), logName.data(),
                            static_cast<long long>(summary.frames), Plural(summary.frames, "frame", "frames"),
                            FormatSpan(summary.spanMs).c_str());
  if (summary.frames == 0) return text;
  text += "  Target frame time   " + DescribeTarget(target) + "\n";
  text += Format("  Mean frame time     %.2f ms (%.1f fps)\n", summary.meanMs, FpsOf(summary.meanMs));
  text += Format("  Median frame time   %.1f ms (%.1f fps)\n", summary.medianMs, FpsOf(summary.medianMs));
  text += "  1 % low             " + DescribeLow(summary.low1Count, summary.low1MeanMs) + "\n";
  text += "  0.1 % low           " + DescribeLow(summary.low01Count, summary.low01MeanMs) + "\n";
  text += Format("  Standard deviation  %.2f ms\n", summary.stdDevMs);
  text += Format("  Longest frame       %lld ms (frame %lld)\n", static_cast<long long>(summary.maxMs),
                 static_cast<long long>(summary.maxFrame + 1));
  if (summary.targetKnown) {
    text += Format("  Over target         by more than 1 ms: %lld %s (%.2f %%), by more than 5 ms: %lld (%.2f %%)\n",
                   static_cast<long long>(summary.over1Frames), Plural(summary.over1Frames, "frame", "frames"),
                   Percent(summary.over1Frames, summary.frames), static_cast<long long>(summary.over5Frames),
                   Percent(summary.over5Frames, summary.frames));
  } else {
    text += "  Over target         not counted, the target is unknown\n";
  }
  text +=
      Format("  Oversleep           mean %.2f ms, worst %lld ms (frame %lld)\n", summary.meanOversleepMs,
             static_cast<long long>(summary.worstOversleepMs), static_cast<long long>(summary.worstOversleepFrame + 1));
  return text;
}
