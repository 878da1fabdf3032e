// One line of the per-frame log "pacemark.txt": written by the pacing step,
// read by pacemark-report and by tests. Header-only and free of Win32, so
// that readers outside the pacing core include nothing else of it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string_view>

// One logged frame, in whole milliseconds.
struct LogLine {
  int32_t frameMs;      // the game's own time for the frame
  int32_t sleepMs;      // the sleep asked for
  int32_t realSleepMs;  // the sleep as measured
};

// The line as written; the stream is in text mode, so "\n" reaches the file as "\r\n".
constexpr char kLogLineFormat[] = "Real Frame Time: %i, Sleep Time: %i, Real Sleep Time: %i\n";
constexpr size_t kLogLineBufferSize = 256;

// Formats line into buffer; returns its length, or a negative value as snprintf does.
inline int FormatLogLine(const LogLine& line, char (&buffer)[kLogLineBufferSize]) {
  return std::snprintf(buffer, sizeof buffer, kLogLineFormat, line.frameMs, line.sleepMs, line.realSleepMs);
}

// Why a line is not a log line.
enum class LogLineFault {
  kNone,
  kEmpty,           // nothing on the line
  kCut,             // the start of a log line that ends early
  kNotLogLine,      // text that is not a log line
  kNumberTooLarge,  // a number beyond signed 32 bits
};

namespace log_line_detail {
// The format's three literals, each followed by a number.
constexpr std::string_view kLiterals[] = {"Real Frame Time: ", ", Sleep Time: ", ", Real Sleep Time: "};
}  // namespace log_line_detail

// Parses one line without its '\n' (a trailing '\r' is allowed) into *line;
// returns kNone on success, otherwise the fault, leaving *line unchanged.
// Exactly what the format writes: no blanks, signs other than '-', or fractions.
inline LogLineFault ParseLogLine(std::string_view text, LogLine* line) {
  if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
  if (text.empty()) return LogLineFault::kEmpty;
  int32_t values[3];
  bool tooLarge = false;
  size_t pos = 0;
  for (int field = 0; field < 3; ++field) {
    const std::string_view literal = log_line_detail::kLiterals[field];
    const size_t available = literal.size() < text.size() - pos ? literal.size() : text.size() - pos;
    // A plain loop: the literals are short, and a call to the C runtime's memcmp costs more.
    for (size_t k = 0; k < available; ++k) {
      if (text[pos + k] != literal[k]) return LogLineFault::kNotLogLine;
    }
    if (available < literal.size()) return LogLineFault::kCut;
    pos += available;

    bool negative = false;
    if (pos < text.size() && text[pos] == '-') {
      negative = true;
      ++pos;
    }
    const size_t digitsStart = pos;
    // Magnitude up to 2^31 fits (INT32_MIN); beyond, only the digits are skipped.
    int64_t magnitude = 0;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
      if (magnitude <= INT64_C(0x80000000)) magnitude = magnitude * 10 + (text[pos] - '0');
      ++pos;
    }
    if (pos == digitsStart) return pos == text.size() ? LogLineFault::kCut : LogLineFault::kNotLogLine;
    const int64_t limit = negative ? INT64_C(0x80000000) : INT64_C(0x7FFFFFFF);
    if (magnitude > limit) {
      tooLarge = true;
      values[field] = 0;
    } else {
      values[field] = static_cast<int32_t>(negative ? -magnitude : magnitude);
    }
  }
  if (pos != text.size()) return LogLineFault::kNotLogLine;
  if (tooLarge) return LogLineFault::kNumberTooLarge;
  *line = LogLine{values[0], values[1], values[2]};
  return LogLineFault::kNone;
}
