// The summary in words: the lines the program prints and the phrases the
// picture shares with them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "frame_stats.h"

// A time span for people: "6.57 s", "8 min 0.5 s", "8 h 00 min 12 s".
std::string FormatSpan(int64_t ms);

// The rate a target frame time comes from, e.g. "30 fps" or "60-62 fps".
std::string FormatTargetRate(int32_t targetMs);

// The target in a few words: "33 ms (30 fps), read from the log", or why it is unknown.
std::string DescribeTarget(const TargetTrack& target);

// printf into a string.
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The printed summary of a log, several lines, each ending with '\n'.
std::string FormatSummary(std::string_view logName, const FrameSummary& summary, const TargetTrack& target);
