// The report picture: frame time over the frames with the target, asked
// against real sleep beneath it, and a histogram of frame times, as SVG text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "frame_log.h"
#include "frame_stats.h"

// Picture size in SVG user units (pixels at 100 %).
constexpr int kPictureWidth = 1200;
constexpr int kPictureHeight = 800;
// Width of the plotting area: longer logs are reduced to one min/max pair per column.
constexpr int kPlotColumns = 1090;

// The series drawn over the frames.
enum class PlotSeries { kFrameTime, kAskedSleep, kRealSleep, kOversleep };
constexpr int kPlotSeriesCount = 4;

// The picture's view of the frames in log order: a short log's frames
// themselves; for a long one, per column, each series' least, greatest and
// summed value, in memory that does not grow with the log.
class FramePlot {
 public:
  struct Column {
    int64_t low = INT64_MAX, high = INT64_MIN, sum = 0, frames = 0;
  };

  // frames: how many frames Add will be given (it sets the columns' frames).
  explicit FramePlot(int64_t frames);

  // Takes the next frame; frames beyond the announced number are only counted.
  void Add(const FrameRecord& frame);

  int64_t frames() const { return frames_; }
  int64_t added() const { return added_; }
  bool reduced() const { return frames_ > kPlotColumns; }
  // The first frame that column c holds when reduced.
  int64_t ColumnStart(int64_t column) const { return column * frames_ / kPlotColumns; }
  // The frames of a log that is not reduced.
  const std::vector<FrameRecord>& shortLog() const { return shortLog_; }
  // A reduced log's kPlotColumns columns of a series.
  const std::vector<Column>& columns(PlotSeries series) const { return columns_[static_cast<int>(series)]; }
  // The greatest value of a series among the frames f with f * kPlotColumns / frames() == column: where
  // the picture marks values beyond its scale.
  int64_t MarkHigh(PlotSeries series, int64_t column) const {
    return markHighs_[static_cast<int>(series)][static_cast<size_t>(column)];
  }

 private:
  int64_t frames_;
  int64_t added_ = 0;
  std::vector<FrameRecord> shortLog_;
  std::vector<Column> columns_[kPlotSeriesCount];
  std::vector<int64_t> markHighs_[kPlotSeriesCount];
  int64_t column_ = 0, nextColumnStart_ = 0;
  int64_t markColumn_ = 0, nextMarkStart_ = 0;
};

// A series' value of a frame.
int64_t PlotValue(PlotSeries series, const FrameRecord& frame);

// The histogram of frame times: bins of whole milliseconds (or a nice
// multiple) from a little below the shortest frame up to the frame panel's
// top, and one more for the longer frames.
struct FrameTimeBins {
  struct Bin {
    int64_t frames = 0, over1 = 0, over5 = 0;  // over: more than 1 (5) ms over the frame's own target
  };
  int64_t low = 0;          // the first bin's shortest frame time
  int64_t binWidth = 1;     // ms a bin
  int64_t bins = 1;         // bins before the last: bin k holds [low + k * binWidth, low + (k + 1) * binWidth)
  std::vector<Bin> counts;  // bins + 1, the last for the frames at low + bins * binWidth or longer

  bool overflow() const { return counts.back().frames > 0; }
};

// Bins the tally's frame times for the histogram; longestTargetMs is the track's longest target (0 if unknown).
FrameTimeBins BinFrameTimes(const FrameTally& tally, const FrameSummary& summary, int32_t longestTargetMs);

// Renders the picture; logName (a file name, any bytes) goes into the title.
// tally and plot hold the same frames. The result is a complete UTF-8 SVG document.
std::string RenderSvgReport(std::string_view logName, const FrameTally& tally, const FramePlot& plot,
                            const FrameSummary& summary, const TargetTrack& target);

// The same for frames held in memory.
std::string RenderSvgReport(std::string_view logName, const std::vector<FrameRecord>& frames,
                            const FrameSummary& summary, const TargetTrack& target);

// Text made safe for XML character data and attribute values: markup escaped,
// bytes that are not UTF-8 and control characters replaced.
std::string XmlText(std::string_view text);
