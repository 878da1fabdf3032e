#include "frame_log.h"

#include <algorithm>

namespace {

// A line longer than this is no log line (the longest is 76 characters), so
// a file without line ends never grows the reader's buffer beyond it.
constexpr size_t kLongestUsefulLine = 4096;

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// Reads literal and the number after it at p, as the writer spells them; at
// most 9 digits, so the number always fits. False for anything else.
template <int Field>
bool ReadField(const char*& p, const char* end, int32_t* value) {
  constexpr std::string_view literal = log_line_detail::kLiterals[Field];
  if (static_cast<size_t>(end - p) <= literal.size()) return false;
  // Against a literal known here, the compiler unrolls this into byte compares; memcmp would be a call.
  for (size_t k = 0; k < literal.size(); ++k) {
    if (p[k] != literal[k]) return false;
  }
  p += literal.size();
  const bool negative = *p == '-';
  if (negative) ++p;
  const char* digits = p;
  const char* last = std::min(end, digits + 9);
  int32_t magnitude = 0;
  for (; p < last && static_cast<unsigned char>(*p - '0') < 10; ++p) magnitude = magnitude * 10 + (*p - '0');
  if (p == digits || (p < end && static_cast<unsigned char>(*p - '0') < 10)) return false;
  *value = negative ? -magnitude : magnitude;
  return true;
}

// A log line as the writer spells it at the start of text, with its line end:
// the common case, read in one scan without looking for the line end first.
// Returns the bytes it took, 0 for anything else (which ParseLogLine then reads).
size_t ReadWrittenLine(std::string_view text, FrameRecord* frame) {
  const char* p = text.data();
  const char* end = p + text.size();
  int32_t values[3];
  if (!ReadField<0>(p, end, &values[0]) || !ReadField<1>(p, end, &values[1]) || !ReadField<2>(p, end, &values[2])) {
    return 0;
  }
  if (p < end && *p == '\r') ++p;
  if (p == end || *p != '\n') return 0;
  *frame = FrameRecord{values[0], values[1], values[2]};
  return static_cast<size_t>(p + 1 - text.data());
}

}  // namespace

const char* DescribeLineFault(LineFault fault) {
  switch (fault) {
    case LineFault::kNone:
      return "good";
    case LineFault::kEmpty:
      return "empty line";
    case LineFault::kCut:
      return "cut short";
    case LineFault::kNotLogLine:
      return "not a log line";
    case LineFault::kNumberTooLarge:
      return "number too large for 32 bits";
  }
  return "unknown fault";
}

void LogReader::Feed(std::string_view chunk) {
  while (!chunk.empty()) {
    if (pending_.empty()) {
      FrameRecord frame;
      const size_t used = ReadWrittenLine(chunk, &frame);
      if (used > 0) {
        ++lineCount_;
        TakeFrame(frame);
        chunk.remove_prefix(used);
        continue;
      }
    }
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
  const int64_t framesBefore = frameCount_;
  ReadLine(pending_);
  pending_.clear();
  if (frameCount_ > framesBefore) unendedLastLine_ = lineCount_;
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
    TakeFrame(frame);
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

void LogReader::TakeFrame(const FrameRecord& frame) {
  ++frameCount_;
  if (sink_) {
    sink_->Take(frame);
  } else {
    frames_.push_back(frame);
  }
}
