#include <gtest/gtest.h>

#include <string>

#include "frame_log.h"

namespace {

struct LineCase {
  const char* label;
  std::string line;
  LineFault fault;
  FrameRecord frame;  // when fault is kNone
};

std::string Joined(const std::vector<std::string>& lines, const char* end) {
  std::string text;
  for (const std::string& line : lines) text += line + end;
  return text;
}

}  // namespace

TEST(ParseLogLine, ReadsTheHookLinesAndNamesEveryOtherFault) {
  const FrameRecord none{-7, -7, -7};
  const LineCase cases[] = {
      {"a line as the hook writes it",
       "Real Frame Time: 12, Sleep Time: 21, Real Sleep Time: 22\r",
       LineFault::kNone,
       {12, 21, 22}},
      {"without the carriage return",
       "Real Frame Time: 12, Sleep Time: 21, Real Sleep Time: 22",
       LineFault::kNone,
       {12, 21, 22}},
      {"the longest line",
       "Real Frame Time: -2147483648, Sleep Time: 100, Real Sleep Time: -2147483648\r",
       LineFault::kNone,
       {INT32_MIN, 100, INT32_MIN}},
      {"the largest numbers",
       "Real Frame Time: 2147483647, Sleep Time: 0, Real Sleep Time: 2147483647",
       LineFault::kNone,
       {INT32_MAX, 0, INT32_MAX}},
      {"leading zeros", "Real Frame Time: 007, Sleep Time: 026, Real Sleep Time: 0", LineFault::kNone, {7, 26, 0}},
      {"empty", "", LineFault::kEmpty, none},
      {"only the carriage return", "\r", LineFault::kEmpty, none},
      {"cut in the first word", "Real Fr", LineFault::kCut, none},
      {"cut after the first number", "Real Frame Time: 12", LineFault::kCut, none},
      {"cut before the last number", "Real Frame Time: 12, Sleep Time: 21, Real Sleep Time: ", LineFault::kCut, none},
      {"cut after a minus", "Real Frame Time: -", LineFault::kCut, none},
      {"cut with the carriage return", "Real Frame Time: 12, Sleep\r", LineFault::kCut, none},
      {"another text", "Hello, world", LineFault::kNotLogLine, none},
      {"a trailing blank", "Real Frame Time: 12, Sleep Time: 21, Real Sleep Time: 22 ", LineFault::kNotLogLine, none},
      {"a plus sign", "Real Frame Time: +12, Sleep Time: 21, Real Sleep Time: 22", LineFault::kNotLogLine, none},
      {"a fraction", "Real Frame Time: 12.5, Sleep Time: 21, Real Sleep Time: 22", LineFault::kNotLogLine, none},
      {"two lines run together", "Real Frame Time: 12, Sleep TiReal Frame Time: 5, Sleep Time: 28, Real Sleep Time: 28",
       LineFault::kNotLogLine, none},
      {"lower case", "real frame time: 12, sleep time: 21, real sleep time: 22", LineFault::kNotLogLine, none},
      {"zero bytes after a crash", std::string("\0\0\0\0", 4), LineFault::kNotLogLine, none},
      {"one beyond INT32_MAX", "Real Frame Time: 2147483648, Sleep Time: 21, Real Sleep Time: 22",
       LineFault::kNumberTooLarge, none},
      {"one beyond INT32_MIN", "Real Frame Time: 1, Sleep Time: 21, Real Sleep Time: -2147483649",
       LineFault::kNumberTooLarge, none},
      {"twenty digits", "Real Frame Time: 1, Sleep Time: 99999999999999999999, Real Sleep Time: 2",
       LineFault::kNumberTooLarge, none},
  };
  for (const LineCase& c : cases) {
    SCOPED_TRACE(c.label);
    FrameRecord frame = none;
    EXPECT_EQ(ParseLogLine(c.line, &frame), c.fault);
    EXPECT_EQ(frame.frameMs, c.frame.frameMs);
    EXPECT_EQ(frame.sleepMs, c.frame.sleepMs);
    EXPECT_EQ(frame.realSleepMs, c.frame.realSleepMs);
  }
}

TEST(LogLine, WrittenLinesReadBack) {
  const LogLine lines[] = {
      {0, 0, 0}, {12, 21, 22}, {-1, -1, -1}, {INT32_MIN, 100, INT32_MIN}, {INT32_MAX, INT32_MIN, INT32_MAX}};
  for (const LogLine& line : lines) {
    char buffer[kLogLineBufferSize];
    const int length = FormatLogLine(line, buffer);
    ASSERT_GT(length, 0);
    const std::string_view text(buffer, static_cast<size_t>(length));
    SCOPED_TRACE(std::string(text));
    ASSERT_EQ(text.back(), '\n');
    LogLine back{};
    EXPECT_EQ(ParseLogLine(text.substr(0, text.size() - 1), &back), LogLineFault::kNone);
    EXPECT_EQ(back.frameMs, line.frameMs);
    EXPECT_EQ(back.sleepMs, line.sleepMs);
    EXPECT_EQ(back.realSleepMs, line.realSleepMs);
  }
}

TEST(LogReader, GoodLinesAreKeptInOrderAndBadOnesNamedByLine) {
  const std::string text =
      Joined({"Real Frame Time: 3, Sleep Time: 30, Real Sleep Time: 31", "Real Frame Time: 3, Sleep Ti",
              "Real Frame Time: 5, Sleep Time: 28, Real Sleep Time: 28", "", "garbage",
              "Real Frame Time: 9999999999, Sleep Time: 28, Real Sleep Time: 28",
              "Real Frame Time: 40, Sleep Time: 0, Real Sleep Time: 1"},
             "\r\n");
  const LogReader reader = ReadLogText(text);
  ASSERT_EQ(reader.frames().size(), 3u);
  EXPECT_EQ(reader.frames()[0].realSleepMs, 31);
  EXPECT_EQ(reader.frames()[1].frameMs, 5);
  EXPECT_EQ(reader.frames()[2].frameMs, 40);
  EXPECT_EQ(reader.lineCount(), 7);
  EXPECT_EQ(reader.badLineCount(), 4);
  EXPECT_EQ(reader.lastBadLine(), 6);
  EXPECT_EQ(reader.unendedLastLine(), 0);
  ASSERT_EQ(reader.badLines().size(), 4u);
  const struct {
    int64_t line;
    LineFault fault;
    const char* text;
  } expected[] = {{2, LineFault::kCut, "Real Frame Time: 3, Sleep Ti"},
                  {4, LineFault::kEmpty, ""},
                  {5, LineFault::kNotLogLine, "garbage"},
                  {6, LineFault::kNumberTooLarge, "Real Frame Time: 9999999999, Sleep Time: 28, Real Sleep Time: 28"}};
  for (size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(expected[i].text);
    EXPECT_EQ(reader.badLines()[i].lineNumber, expected[i].line);
    EXPECT_EQ(reader.badLines()[i].fault, expected[i].fault);
    EXPECT_EQ(reader.badLines()[i].text, expected[i].text);  // without the carriage return
  }
}

TEST(LogReader, ChunksSplitAnywhereGiveTheSameFrames) {
  const std::string text = Joined({"Real Frame Time: 3, Sleep Time: 30, Real Sleep Time: 31", "bad",
                                   "Real Frame Time: -5, Sleep Time: 38, Real Sleep Time: 39"},
                                  "\r\n");
  for (size_t size : {size_t{1}, size_t{2}, size_t{7}, size_t{56}, size_t{57}, size_t{58}, text.size()}) {
    SCOPED_TRACE("chunks of " + std::to_string(size));
    LogReader reader;
    for (size_t at = 0; at < text.size(); at += size) reader.Feed(std::string_view(text).substr(at, size));
    reader.Finish();
    ASSERT_EQ(reader.frames().size(), 2u);
    EXPECT_EQ(reader.frames()[0].realSleepMs, 31);
    EXPECT_EQ(reader.frames()[1].frameMs, -5);
    EXPECT_EQ(reader.frames()[1].realSleepMs, 39);
    EXPECT_EQ(reader.badLineCount(), 1);
    EXPECT_EQ(reader.badLines()[0].lineNumber, 2);
  }
}

TEST(LogReader, LastLineWithoutLineEndIsUsedAndNoted) {
  struct Case {
    const char* label;
    const char* text;
    size_t frames;
    int64_t unended;
    int64_t bad;
  } cases[] = {
      {"complete",
       "Real Frame Time: 3, Sleep Time: 30, Real Sleep Time: 31\r\nReal Frame Time: 4, Sleep Time: 29, "
       "Real Sleep Time: 2",
       2, 2, 0},
      {"cut inside the words", "Real Frame Time: 3, Sleep Time: 30, Real Sleep Time: 31\r\nReal Frame Time: 4, Sle", 1,
       0, 1},
      {"ended", "Real Frame Time: 3, Sleep Time: 30, Real Sleep Time: 31\r\n", 1, 0, 0},
      {"unix line ends", "Real Frame Time: 3, Sleep Time: 30, Real Sleep Time: 31\n", 1, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const LogReader reader = ReadLogText(c.text);
    EXPECT_EQ(reader.frames().size(), c.frames);
    EXPECT_EQ(reader.unendedLastLine(), c.unended);
    EXPECT_EQ(reader.badLineCount(), c.bad);
  }
}

TEST(LogReader, ByteOrderMarkAtTheStartIsSkipped) {
  const LogReader reader = ReadLogText("\xEF\xBB\xBFReal Frame Time: 3, Sleep Time: 30, Real Sleep Time: 31\r\n");
  ASSERT_EQ(reader.frames().size(), 1u);
  EXPECT_EQ(reader.badLineCount(), 0);
}

TEST(LogReader, KeepsTheFirstBadLinesAndCountsTheRest) {
  std::string text;
  for (int i = 0; i < 500; ++i) text += "Real Frame Time: 3, Sleep Time: 30, Real Sleep Time: 31\r\nnoise\r\n";
  const LogReader reader = ReadLogText(text);
  EXPECT_EQ(reader.frames().size(), 500u);
  EXPECT_EQ(reader.badLineCount(), 500);
  EXPECT_EQ(reader.badLines().size(), LogReader::kKeptBadLines);
  EXPECT_EQ(reader.badLines()[1].lineNumber, 4);
  EXPECT_EQ(reader.lastBadLine(), 1000);
}

TEST(LogReader, HugeLineWithoutLineEndIsOneBadLineOfBoundedText) {
  LogReader reader;
  const std::string block(1 << 20, 'x');
  for (int i = 0; i < 8; ++i) reader.Feed(block);
  reader.Feed("\nReal Frame Time: 3, Sleep Time: 30, Real Sleep Time: 31\n");
  reader.Finish();
  EXPECT_EQ(reader.frames().size(), 1u);
  ASSERT_EQ(reader.badLineCount(), 1);
  EXPECT_EQ(reader.badLines()[0].fault, LineFault::kNotLogLine);
  EXPECT_EQ(reader.badLines()[0].text.size(), LogReader::kBadLineTextLimit);
}
