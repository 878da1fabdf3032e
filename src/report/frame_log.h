// The hook library's per-frame log read line by line: pure code over text, so
// that tests feed it strings and the program feeds it file chunks.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "log_line.h"

// One logged frame, as the pacing step wrote it (whole milliseconds).
using FrameRecord = LogLine;
// Why a line was not used.
using LineFault = LogLineFault;

// Frame time of a frame: from the end of one pacing sleep to the end of the next.
inline int64_t FrameTimeMs(const FrameRecord& frame) { return static_cast<int64_t>(frame.frameMs) + frame.realSleepMs; }

// Oversleep of a frame: how much longer the sleep was than asked (negative: shorter).
inline int64_t OversleepMs(const FrameRecord& frame) { return static_cast<int64_t>(frame.realSleepMs) - frame.sleepMs; }

// A short phrase for a fault, e.g. "cut short".
const char* DescribeLineFault(LineFault fault);

// Takes the good frames of a log in order, one at a time.
class FrameSink {
 public:
  virtual void Take(const FrameRecord& frame) = 0;

 protected:
  ~FrameSink() = default;
};

// A line that was not used: its 1-based number, the fault and its start.
struct BadLine {
  int64_t lineNumber;
  LineFault fault;
  std::string text;  // at most kBadLineTextLimit bytes of the line
};

// Splits a log fed in chunks of any size into lines and parses them, handing
// the good frames in order to a sink (or keeping them, without one) and
// keeping the first bad lines.
class LogReader {
 public:
  explicit LogReader(FrameSink* sink = nullptr) : sink_(sink) {}

  static constexpr size_t kKeptBadLines = 20;
  static constexpr size_t kBadLineTextLimit = 80;

  // Reads the lines that chunk completes; a line may span several chunks.
  void Feed(std::string_view chunk);
  // Reads the last line when the text does not end with a line end.
  void Finish();

  // The good frames in log order when read without a sink.
  const std::vector<FrameRecord>& frames() const { return frames_; }
  // Good frames read so far.
  int64_t frameCount() const { return frameCount_; }
  // The first kKeptBadLines bad lines; badLineCount() counts all of them.
  const std::vector<BadLine>& badLines() const { return badLines_; }
  int64_t badLineCount() const { return badLineCount_; }
  // Number of the last bad line, 0 when there was none.
  int64_t lastBadLine() const { return lastBadLine_; }
  // Lines read so far, good and bad.
  int64_t lineCount() const { return lineCount_; }
  // Number of the last line if it was used but had no line end (it may have
  // been cut after a digit), otherwise 0.
  int64_t unendedLastLine() const { return unendedLastLine_; }

 private:
  void ReadLine(std::string_view line);
  void TakeFrame(const FrameRecord& frame);

  FrameSink* sink_;
  std::vector<FrameRecord> frames_;
  std::vector<BadLine> badLines_;
  std::string pending_;  // the start of a line that the next chunk continues
  int64_t lineCount_ = 0;
  int64_t frameCount_ = 0;
  int64_t badLineCount_ = 0;
  int64_t lastBadLine_ = 0;
  int64_t unendedLastLine_ = 0;
};

// Reads a whole log held in memory.
LogReader ReadLogText(std::string_view text);
