#include "frame_log.h"

#include <algorithm>

namespace {

// The pacing step writes "Real Frame Time: %i, Sleep Time: %i, Real Sleep Time: %i\n":
// three literals, each followed by a number.
constexpr std::string_view kLiterals[] = {"Real Frame Time: ", ", Sleep Time: ", ", Real Sleep Time: "};

// A line longer than this is no log line (the longest is 76 characters), so
// a file without line ends never grows the reader's buffer beyond it.
constexpr size_t kLongestUsefulLine = 4096;

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

}  // namespace

const char* DescribeLineFault(LineFault fault) {
  switch (fault) {
    case LineFault::kNone: return "good";
    case LineFault::kEmpty: return "empty line";
    case LineFault::kCut: return "cut short";
    case LineFault::kNotLogLine: return "not a log line";
    case LineFault::kNumberTooLarge: return "number too large for 32 bits";
  }
  return "unknown fault";
}

LineFault ParseLogLine(std::string_view line, FrameRecord* frame) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  if (line.empty()) return LineFault::kEmpty;
  int32_t values[3];
  bool tooLarge = false;
  size_t pos = 0;
  for (int field = 0; field < 3; ++field) {
    const std::string_view literal = kLiterals[field];
    const size_t available = std::min(literal.size(), line.size() - pos);
    // A plain loop: the literals are short, and a call to the C runtime's memcmp costs more.
    for (size_t k = 0; k < available; ++k) {
      if (line[pos + k] != literal[k]) return LineFault::kNotLogLine;
    }
    if (available < literal.size()) return LineFault::kCut;
    pos += available;

    bool negative = false;
    if (pos < line.size() && line[pos] == '-') {
      negative = true;
      ++pos;
    }
    const size_t digitsStart = pos;
    // Magnitude up to 2^31 fits (INT32_MIN); beyond, only the digits are skipped.
    int64_t magnitude = 0;
    while (pos < line.size() && line[pos] >= '0' && line[pos] <= '9') {
      if (magnitude <= INT64_C(0x80000000)) magnitude = magnitude * 10 + (line[pos] - '0');
      ++pos;
    }
    if (pos == digitsStart) return pos == line.size() ? LineFault::kCut : LineFault::kNotLogLine;
    const int64_t limit = negative ? INT64_C(0x80000000) : INT64_C(0x7FFFFFFF);
    if (magnitude > limit) {
      tooLarge = true;
      values[field] = 0;
    } else {
      values[field] = static_cast<int32_t>(negative ? -magnitude : magnitude);
    }
  }
  if (pos != line.size()) return LineFault::kNotLogLine;
  if (tooLarge) return LineFault::kNumberTooLarge;
  *frame = FrameRecord{values[0], values[1], values[2]};
  return LineFault::kNone;
}

void LogReader::Feed(std::string_view chunk) {
  while (!chunk.empty()) {
    const size_t end = chunk.find('\n');
    if (end == std::string_view::npos) {
      // Keep only what can still matter: the bad line's quoted start.
      if (pending_.size() < kLongestUsefulLine) {
        pending_.append(chunk.substr(0, kLongestUsefulLine - pending_.size() + 1));
      }
      return;
    }
    if (pending_.empty()) {
      ReadLine(chunk.substr(0, end));
    } else {
      if (pending_.size() < kLongestUsefulLine) {
        pending_.append(chunk.substr(0, std::min(end, kLongestUsefulLine - pending_.size() + 1)));
      }
      ReadLine(pending_);
      pending_.clear();
    }
    chunk.remove_prefix(end + 1);
  }
}

void LogReader::Finish() {
  if (pending_.empty()) return;
  const size_t framesBefore = frames_.size();
  ReadLine(pending_);
  pending_.clear();
  if (frames_.size() > framesBefore) unendedLastLine_ = lineCount_;
}

void LogReader::ReadLine(std::string_view line) {
  ++lineCount_;
  if (lineCount_ == 1 && line.substr(0, kByteOrderMark.size()) == kByteOrderMark) {
    line.remove_prefix(kByteOrderMark.size());
  }
  FrameRecord frame;
  // A line cut to kLongestUsefulLine + 1 bytes is too long for any log line.
  const LineFault fault = line.size() > kLongestUsefulLine ? LineFault::kNotLogLine : ParseLogLine(line, &frame);
  if (fault == LineFault::kNone) {
    frames_.push_back(frame);
    return;
  }
  ++badLineCount_;
  lastBadLine_ = lineCount_;
  if (badLines_.size() < kKeptBadLines) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    badLines_.push_back(BadLine{lineCount_, fault, std::string(line.substr(0, kBadLineTextLimit))});
  }
}

LogReader ReadLogText(std::string_view text) {
  LogReader reader;
  reader.Feed(text);
  reader.Finish();
  return reader;
}
