#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "frame_stats.h"
#include "svg_report.h"

namespace {

std::string Render(const std::string& name, const std::vector<FrameRecord>& frames) {
  const TargetTrack target = DeriveTarget(frames);
  return RenderSvgReport(name, frames, Summarize(frames, target), target);
}

// The value of attribute in the element with the given id; empty when there is none.
std::string Attribute(const std::string& svg, const std::string& id, const std::string& attribute) {
  const size_t element = svg.find("id=\"" + id + "\"");
  if (element == std::string::npos) return "";
  const size_t start = svg.find(attribute + "=\"", svg.rfind('<', element));
  if (start == std::string::npos) return "";
  const size_t valueStart = start + attribute.size() + 2;
  return svg.substr(valueStart, svg.find('"', valueStart) - valueStart);
}

size_t PointCount(const std::string& points) {
  return static_cast<size_t>(std::count(points.begin(), points.end(), ','));
}

size_t Occurrences(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

std::vector<FrameRecord> Steady(size_t count) { return std::vector<FrameRecord>(count, FrameRecord{3, 30, 30}); }

}  // namespace

TEST(SvgReport, ShortLogDrawsEveryFrame) {
  const std::vector<FrameRecord> frames = Steady(40);
  const std::string svg = Render("pacemark.txt", frames);
  EXPECT_EQ(svg.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg ", 0), 0u);
  EXPECT_NE(svg.find("<title>pacemark.txt: 40 frames over 1.32 s</title>"), std::string::npos);
  for (const char* id : {"frame-time-line", "sleep-asked", "sleep-real", "oversleep-line"}) {
    SCOPED_TRACE(id);
    EXPECT_EQ(PointCount(Attribute(svg, id, "points")), frames.size());
  }
  EXPECT_EQ(Occurrences(svg, "<circle "), 4 * frames.size());  // dots on short logs
  EXPECT_NE(Attribute(svg, "target", "d"), "");
  EXPECT_EQ(Attribute(svg, "frame-time-clipped", "d"), "");
  EXPECT_EQ(Occurrences(svg, "<rect class=\"bar\""), 1u);
  EXPECT_NE(svg.find("<title>33 ms: 40 frames</title>"), std::string::npos);
}

TEST(SvgReport, MillionFramesAreReducedToColumnsAndStaySmall) {
  std::vector<FrameRecord> frames = Steady(1000000);
  frames[123456] = {400, 0, 0};  // a hitch far above the scale
  const std::string svg = Render("long.txt", frames);
  EXPECT_LT(svg.size(), 200u * 1024);
  EXPECT_NE(svg.find("long.txt: 1,000,000 frames over 9 h 10 min 00 s"), std::string::npos);
  EXPECT_EQ(PointCount(Attribute(svg, "frame-time-line", "points")), static_cast<size_t>(kPlotColumns));
  EXPECT_EQ(PointCount(Attribute(svg, "frame-time-line-band", "points")), 2u * kPlotColumns);
  EXPECT_EQ(Attribute(svg, "oversleep-line-band", "id"), "oversleep-line-band");
  EXPECT_NE(Attribute(svg, "frame-time-clipped", "d"), "");
  EXPECT_NE(svg.find("1 frame above 50 ms (red marks), the longest 400 ms at frame 123,457"), std::string::npos);
}

TEST(SvgReport, UnknownTargetDrawsNoTarget) {
  const std::string svg = Render("slow.txt", std::vector<FrameRecord>(5, FrameRecord{50, 0, 0}));
  EXPECT_EQ(svg.find("id=\"target\""), std::string::npos);
  EXPECT_EQ(svg.find("class=\"histogram-target\""), std::string::npos);
  EXPECT_NE(svg.find("target unknown"), std::string::npos);
}

TEST(SvgReport, FileNameIsEscapedInTheTitle) {
  const std::string svg = Render("a&b<c>.txt", Steady(3));
  EXPECT_NE(svg.find("<title>a&amp;b&lt;c&gt;.txt: 3 frames"), std::string::npos);
  EXPECT_EQ(svg.find("a&b"), std::string::npos);
}

TEST(XmlText, KeepsUtf8AndReplacesWhatXmlCannotHold) {
  const struct {
    const char* label;
    std::string text;
    std::string expected;
  } cases[] = {
      {"markup", "a&b<c>\"d'", "a&amp;b&lt;c&gt;&quot;d&apos;"},
      {"UTF-8 kept", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x8E\xAE", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x8E\xAE"},
      {"a Latin-1 byte", "caf\xE9.txt", "caf\xEF\xBF\xBD.txt"},
      {"a control character",
       std::string("a\x01"
                   "b\0c",
                   5),
       "a?b?c"},
      {"an overlong slash", "\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"a surrogate", "\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"cut at the end", "ab\xE2\x82", "ab\xEF\xBF\xBD\xEF\xBF\xBD"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(XmlText(c.text), c.expected);
  }
}

TEST(SvgReport, OddLogsStillGiveFiniteCoordinates) {
  const struct {
    const char* label;
    std::vector<FrameRecord> frames;
  } cases[] = {
      {"one frame", {{3, 30, 30}}},
      {"frames of no time", std::vector<FrameRecord>(5, FrameRecord{0, 0, 0})},
      {"negative times", {{-5, 38, 30}, {-2147483647 - 1, 100, -2147483647 - 1}, {3, 30, 30}}},
      {"the longest times", std::vector<FrameRecord>(3, FrameRecord{INT32_MAX, 100, INT32_MAX})},
      {"sleeps cut short", std::vector<FrameRecord>(2000, FrameRecord{3, 30, 20})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string svg = Render("odd.txt", c.frames);
    EXPECT_EQ(svg.find("nan"), std::string::npos);
    EXPECT_EQ(svg.find("inf"), std::string::npos);
    EXPECT_EQ(svg.size() - svg.rfind("</svg>\n"), 7u);
    EXPECT_EQ(Occurrences(svg, "<g"), Occurrences(svg, "</g>"));
  }
}

TEST(FramePlot, ColumnsHoldWhatTheWholeLogGivesThem) {
  // Logs just over the columns, at twice them less a frame, and of uneven lengths.
  for (int64_t count : {int64_t{kPlotColumns + 1}, int64_t{2 * kPlotColumns - 1}, int64_t{3001}, int64_t{100003}}) {
    SCOPED_TRACE(count);
    std::vector<FrameRecord> frames;
    for (int64_t i = 0; i < count; ++i) {
      frames.push_back({static_cast<int32_t>(i % 97), static_cast<int32_t>(i % 13), static_cast<int32_t>(i % 7)});
    }
    FramePlot plot(count);
    for (const FrameRecord& frame : frames) plot.Add(frame);
    plot.Add(frames[0]);  // one more than announced changes no column
    ASSERT_TRUE(plot.reduced());
    EXPECT_EQ(plot.added(), count + 1);
    for (PlotSeries series : {PlotSeries::kFrameTime, PlotSeries::kOversleep}) {
      std::vector<int64_t> markHighs(kPlotColumns, INT64_MIN);
      for (int64_t i = 0; i < count; ++i) {
        int64_t& high = markHighs[static_cast<size_t>(i * kPlotColumns / count)];
        high = std::max(high, PlotValue(series, frames[static_cast<size_t>(i)]));
      }
      for (int64_t column = 0; column < kPlotColumns; ++column) {
        FramePlot::Column expected;
        for (int64_t i = plot.ColumnStart(column); i < plot.ColumnStart(column + 1); ++i) {
          const int64_t value = PlotValue(series, frames[static_cast<size_t>(i)]);
          expected.low = std::min(expected.low, value);
          expected.high = std::max(expected.high, value);
          expected.sum += value;
          ++expected.frames;
        }
        const FramePlot::Column& got = plot.columns(series)[static_cast<size_t>(column)];
        ASSERT_EQ(got.frames, expected.frames) << column;
        ASSERT_EQ(got.low, expected.low) << column;
        ASSERT_EQ(got.high, expected.high) << column;
        ASSERT_EQ(got.sum, expected.sum) << column;
        ASSERT_EQ(plot.MarkHigh(series, column), markHighs[static_cast<size_t>(column)]) << column;
      }
    }
  }
}

TEST(FrameTimeBins, WholeMillisecondsFromBelowTheShortestToTheScaleTop) {
  // 2000 frames on a 33 ms target, 20 just over it, 10 well over, and one
  // hitch far beyond the frame panel's scale, which ends at 50 ms.
  std::vector<FrameRecord> frames(2000, FrameRecord{3, 30, 30});
  frames.insert(frames.end(), 20, FrameRecord{5, 28, 30});  // 35 ms
  frames.insert(frames.end(), 10, FrameRecord{40, 0, 0});
  frames.push_back({1000, 0, 0});
  const TargetTrack target = DeriveTarget(frames);
  const FrameTally tally = TallyFrames(frames, target);
  const FrameTimeBins histogram = BinFrameTimes(tally, tally.Summary(), 33);
  EXPECT_EQ(histogram.low, 20);
  EXPECT_EQ(histogram.binWidth, 1);
  ASSERT_EQ(histogram.bins, 30);
  ASSERT_EQ(histogram.counts.size(), 31u);
  EXPECT_TRUE(histogram.overflow());
  const struct {
    size_t bin;
    int64_t frames, over1, over5;
  } filled[] = {{13, 2000, 0, 0}, {15, 20, 20, 0}, {20, 10, 10, 10}, {30, 1, 1, 1}};
  size_t next = 0;
  for (size_t bin = 0; bin < histogram.counts.size(); ++bin) {
    SCOPED_TRACE(bin);
    const FrameTimeBins::Bin& got = histogram.counts[bin];
    if (next < std::size(filled) && filled[next].bin == bin) {
      EXPECT_EQ(got.frames, filled[next].frames);
      EXPECT_EQ(got.over1, filled[next].over1);
      EXPECT_EQ(got.over5, filled[next].over5);
      ++next;
    } else {
      EXPECT_EQ(got.frames, 0);
    }
  }
}
