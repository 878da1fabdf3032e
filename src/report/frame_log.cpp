#include "frame_log.h"

#include <algorithm>

namespace {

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
    ++frameCount_;
    if (sink_) {
      sink_->Take(frame);
    } else {
      frames_.push_back(frame);
    }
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
