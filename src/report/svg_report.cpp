#include "svg_report.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>

#include "summary_text.h"

namespace {

constexpr double kLeft = 80;
constexpr double kRight = kLeft + kPlotColumns;

// Four panels, top to bottom; each has a title line above and tick labels
// below. The three over the frames share one x axis.
struct PanelBox {
  double top, bottom;
};
constexpr PanelBox kFramePanel{104, 330};
constexpr PanelBox kSleepPanel{386, 476};
constexpr PanelBox kOversleepPanel{526, 590};
constexpr PanelBox kHistogramPanel{644, 752};
constexpr double kLegendX = 600;

// Up to this many frames, every frame gets a dot besides the line.
constexpr int64_t kDottedFrames = 60;
// A spike up to this many times the usual top stays on the scale; longer ones are clipped.
constexpr double kSpikeRoom = 2.0;
// Histogram: about this many bins.
constexpr double kHistogramBins = 100;
// No font metrics here: about this many units a character at sizes 10 to 12.
constexpr double kCharWidth10 = 5.6;
constexpr double kCharWidth12 = 6.6;

constexpr char kFrameColor[] = "#1f6fb4";
constexpr char kTargetColor[] = "#d62728";
constexpr char kAskedColor[] = "#9cc3e4";
constexpr char kRealColor[] = "#e6550d";
constexpr char kOversleepColor[] = "#8c2d04";
constexpr char kOver1Color[] = "#f0a030";
constexpr char kOver5Color[] = "#d62728";
constexpr char kGridColor[] = "#e4e4e4";
constexpr char kAxisColor[] = "#888";
constexpr char kTextColor[] = "#222";

// Coordinates to a tenth of a unit, without a trailing ".0".
void AppendNumber(std::string& out, double value) {
  long long tenths = std::llround(value * 10);
  if (tenths < 0) {
    out += '-';
    tenths = -tenths;
  }
  char buffer[32];
  int length = tenths % 10 == 0 ? std::snprintf(buffer, sizeof buffer, "%lld", tenths / 10)
                                : std::snprintf(buffer, sizeof buffer, "%lld.%lld", tenths / 10, tenths % 10);
  out.append(buffer, static_cast<size_t>(length));
}

std::string Number(double value) {
  std::string text;
  AppendNumber(text, value);
  return text;
}

void AppendPoint(std::string& out, double x, double y) {
  AppendNumber(out, x);
  out += ',';
  AppendNumber(out, y);
  out += ' ';
}

// A linear map from values to pixels, clamped to the panel.
struct Scale {
  double low, high;            // values
  double pixelLow, pixelHigh;  // their pixels
  double operator()(double value) const {
    value = std::clamp(value, low, high);
    return pixelLow + (value - low) * (pixelHigh - pixelLow) / (high - low);
  }
};

// A tick step of 1, 2 or 5 times a power of ten giving at most about maxTicks steps.
double NiceStep(double range, double maxTicks) {
  if (range <= 0) return 1;
  const double raw = range / maxTicks;
  const double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
  const double residual = raw / magnitude;
  const double factor = residual <= 1 ? 1 : residual <= 2 ? 2 : residual <= 5 ? 5 : 10;
  return factor * magnitude;
}

// The top of an axis from 0 that holds value, on a whole tick.
double NiceTop(double value) {
  const double step = std::max(1.0, NiceStep(value, 5));
  return std::max(step, std::ceil(value / step) * step);
}

// Top of a panel's scale: the usual values with room above, and the longest
// one too unless it would squash them.
double ScaleTop(double usual, double longest) {
  const double top = std::max(usual, 1.0);
  return NiceTop(longest <= top * kSpikeRoom ? std::max(top, longest) : top);
}

// A tick or count label: "250k" and "1.5M" for large round values.
std::string CompactNumber(double value) {
  if (std::fabs(value) >= 1e6 && std::fmod(value, 1e5) == 0) return Format("%gM", value / 1e6);
  if (std::fabs(value) >= 1e4 && std::fmod(value, 1e3) == 0) return Format("%gk", value / 1e3);
  if (std::fabs(value) >= 1e6) return Format("%.1fM", value / 1e6);
  if (std::fabs(value) >= 1e4) return Format("%.0fk", value / 1e3);
  return Format("%g", value);
}

// A count with thousands separated: 1,000,000.
std::string Grouped(int64_t value) {
  const std::string digits = std::to_string(value < 0 ? -value : value);
  std::string text = value < 0 ? "-" : "";
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) text += ',';
    text += digits[i];
  }
  return text;
}

// The value near the top of a series that the scale is made for: its 99.9th
// percentile (nearest rank), so that single spikes do not squash the rest.
int64_t UsualHigh(const ValueCounts& values) {
  const uint64_t rank = (values.total() * 999 + 999) / 1000;
  return values.Nth(rank - 1);
}

// The top of the frame panel's scale, which the histogram's bins end at too.
double FrameScaleTop(const FrameSummary& summary, int32_t longestTargetMs) {
  const double usual = std::max(1.2 * static_cast<double>(summary.p999Ms), 1.25 * longestTargetMs);
  return ScaleTop(usual, static_cast<double>(summary.maxMs));
}

int32_t LongestTargetOf(const TargetTrack& target) {
  int32_t longest = 0;
  for (const TargetSegment& segment : target.segments) longest = std::max(longest, segment.targetMs);
  return longest;
}

// How a reduced series is drawn: its min-to-max band with the column means, or the means only.
enum class Reduction { kBandAndMean, kMeanOnly };

// Maps frames to the plot's x: frame i (0-based) covers [i, i + 1).
struct FrameAxis {
  int64_t frames;
  bool reduced() const { return frames > kPlotColumns; }
  double X(double position) const { return kLeft + position * kPlotColumns / static_cast<double>(frames); }
};

struct HistogramGeometry;

class SvgWriter {
 public:
  SvgWriter(std::string_view logName, const FrameTally& tally, const FramePlot& plot, const FrameSummary& summary,
            const TargetTrack& target)
      : logName_(logName), tally_(tally), plot_(plot), summary_(summary), target_(target), axis_{plot.frames()} {}

  std::string Render();

 private:
  void Header();
  void FramePanel();
  void SleepPanel();
  void OversleepPanel();
  void HistogramPanel();
  void HistogramCountAxis(const HistogramGeometry& at);
  // Draws the bars; returns their count labels, which stand over the targets drawn after the bars.
  std::string HistogramBars(const HistogramGeometry& at);
  void HistogramTimeAxis(const HistogramGeometry& at);

  void PanelTitle(const PanelBox& box, const std::string& title);
  void LegendItem(double& x, double y, const char* color, const std::string& label, bool dashed = false);
  void PanelFrame(const PanelBox& box);
  void YAxis(const Scale& y, const char* unit);
  void FrameTicks(double bottom, bool named);
  void Series(PlotSeries series, const Scale& y, const char* id, const char* color, double width, Reduction reduction);
  // values: the series' counts; worst, worstFrame: its greatest value and the first frame with it.
  void ClipMarks(PlotSeries series, const ValueCounts& values, int64_t worst, int64_t worstFrame, const Scale& y,
                 const char* id, const char* unit);
  void TargetLine(const Scale& y);
  int32_t LongestTarget() const { return LongestTargetOf(target_); }

  std::string_view logName_;
  const FrameTally& tally_;
  const FramePlot& plot_;
  const FrameSummary& summary_;
  const TargetTrack& target_;
  FrameAxis axis_;
  std::string out_;
};

std::string SvgWriter::Render() {
  out_.reserve(128 * 1024);
  out_ += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  out_ += Format(
      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%d\" height=\"%d\" viewBox=\"0 0 %d %d\" "
      "font-family=\"Segoe UI, DejaVu Sans, Arial, sans-serif\" font-size=\"12\" fill=\"%s\">\n",
      kPictureWidth, kPictureHeight, kPictureWidth, kPictureHeight, kTextColor);
  Header();
  if (axis_.frames > 0) {
    FramePanel();
    SleepPanel();
    OversleepPanel();
    HistogramPanel();
  }
  out_ += "</svg>\n";
  return std::move(out_);
}

void SvgWriter::Header() {
  const std::string name = XmlText(logName_);
  const std::string heading = Format("%s: %s %s over %s", name.c_str(), Grouped(summary_.frames).c_str(),
                                     summary_.frames == 1 ? "frame" : "frames", FormatSpan(summary_.spanMs).c_str());
  out_ += "<title>" + heading + "</title>\n";
  out_ += Format("<rect width=\"%d\" height=\"%d\" fill=\"#fff\"/>\n", kPictureWidth, kPictureHeight);
  out_ += "<text id=\"heading\" x=\"" + Number(kLeft) + "\" y=\"30\" font-size=\"19\" font-weight=\"bold\">" + heading +
          "</text>\n";
  if (summary_.frames == 0) return;

  std::string line1 = "target " + XmlText(DescribeTarget(target_));
  line1 += Format(" \xC2\xB7 mean %.2f ms (%.1f fps) \xC2\xB7 median %.1f ms \xC2\xB7 std dev %.2f ms", summary_.meanMs,
                  FpsOf(summary_.meanMs), summary_.medianMs, summary_.stdDevMs);
  std::string line2 =
      Format("1 %% low %.1f fps \xC2\xB7 0.1 %% low %.1f fps", FpsOf(summary_.low1MeanMs), FpsOf(summary_.low01MeanMs));
  if (summary_.targetKnown) {
    line2 += Format(" \xC2\xB7 over target by more than 1 ms: %s, by more than 5 ms: %s",
                    Grouped(summary_.over1Frames).c_str(), Grouped(summary_.over5Frames).c_str());
  }
  line2 += Format(" \xC2\xB7 oversleep mean %.2f ms, worst %lld ms", summary_.meanOversleepMs,
                  static_cast<long long>(summary_.worstOversleepMs));
  out_ += "<text id=\"summary\" x=\"" + Number(kLeft) + "\" y=\"52\" font-size=\"13\">" + line1 + "</text>\n";
  out_ += "<text x=\"" + Number(kLeft) + "\" y=\"70\" font-size=\"13\">" + line2 + "</text>\n";
}

void SvgWriter::PanelTitle(const PanelBox& box, const std::string& title) {
  out_ += "<text x=\"" + Number(kLeft) + "\" y=\"" + Number(box.top - 9) + "\" font-size=\"14\" font-weight=\"bold\">" +
          title + "</text>\n";
}

void SvgWriter::LegendItem(double& x, double y, const char* color, const std::string& label, bool dashed) {
  out_ += Format("<line x1=\"%s\" y1=\"%s\" x2=\"%s\" y2=\"%s\" stroke=\"%s\" stroke-width=\"3\"%s/>",
                 Number(x).c_str(), Number(y - 4).c_str(), Number(x + 18).c_str(), Number(y - 4).c_str(), color,
                 dashed ? " stroke-dasharray=\"5,3\"" : "");
  out_ += "<text x=\"" + Number(x + 23) + "\" y=\"" + Number(y) + "\">" + label + "</text>\n";
  x += 23 + kCharWidth12 * static_cast<double>(label.size()) + 16;
}

void SvgWriter::PanelFrame(const PanelBox& box) {
  out_ += Format("<rect x=\"%s\" y=\"%s\" width=\"%d\" height=\"%s\" fill=\"none\" stroke=\"%s\"/>\n",
                 Number(kLeft).c_str(), Number(box.top).c_str(), kPlotColumns, Number(box.bottom - box.top).c_str(),
                 kAxisColor);
}

void SvgWriter::YAxis(const Scale& y, const char* unit) {
  const double step = std::max(1.0, NiceStep(y.high - y.low, (y.pixelLow - y.pixelHigh) / 22));
  out_ += "<g class=\"y-axis\" font-size=\"11\" text-anchor=\"end\">\n";
  for (double value = std::ceil(y.low / step) * step; value <= y.high + 1e-9; value += step) {
    const std::string py = Number(y(value));
    out_ += Format("<line x1=\"%s\" y1=\"%s\" x2=\"%s\" y2=\"%s\" stroke=\"%s\"/>", Number(kLeft).c_str(), py.c_str(),
                   Number(kRight).c_str(), py.c_str(), value == 0 && y.low < 0 ? kAxisColor : kGridColor);
    out_ += "<text x=\"" + Number(kLeft - 6) + "\" y=\"" + Number(y(value) + 4) + "\">" + CompactNumber(value) +
            "</text>\n";
  }
  out_ += "</g>\n";
  const std::string middle = Number((y.pixelLow + y.pixelHigh) / 2);
  out_ += "<text x=\"24\" y=\"" + middle + "\" transform=\"rotate(-90 24 " + middle +
          ")\" text-anchor=\"middle\" font-size=\"11\">" + unit + "</text>\n";
}

void SvgWriter::FrameTicks(double bottom, bool named) {
  const double frames = static_cast<double>(axis_.frames);
  const double step = std::max(1.0, NiceStep(frames, 12));
  out_ += "<g class=\"x-axis\" font-size=\"11\" text-anchor=\"middle\">\n";
  for (double value = 0; value <= frames + 1e-9; value += step) {
    const std::string px = Number(axis_.X(value));
    out_ += Format("<line x1=\"%s\" y1=\"%s\" x2=\"%s\" y2=\"%s\" stroke=\"%s\"/>", px.c_str(), Number(bottom).c_str(),
                   px.c_str(), Number(bottom + 5).c_str(), kAxisColor);
    out_ += "<text x=\"" + px + "\" y=\"" + Number(bottom + 17) + "\">" + CompactNumber(value) + "</text>\n";
  }
  if (named) {
    out_ += "<text x=\"" + Number(kRight) + "\" y=\"" + Number(bottom + 31) +
            "\" text-anchor=\"end\" font-size=\"12\">frame</text>\n";
  }
  out_ += "</g>\n";
}

void SvgWriter::Series(PlotSeries series, const Scale& y, const char* id, const char* color, double width,
                       Reduction reduction) {
  const std::vector<FrameRecord>& frames = plot_.shortLog();
  if (!axis_.reduced()) {
    out_ += Format(
        "<polyline id=\"%s\" fill=\"none\" stroke=\"%s\" stroke-width=\"%s\" stroke-linejoin=\"round\" "
        "points=\"",
        id, color, Number(width).c_str());
    for (int64_t i = 0; i < axis_.frames; ++i) AppendPoint(out_, axis_.X(i + 0.5), y(PlotValue(series, frames[i])));
    out_.back() = '"';
    out_ += "/>\n";
    if (axis_.frames <= kDottedFrames) {
      out_ += Format("<g fill=\"%s\">", color);
      for (int64_t i = 0; i < axis_.frames; ++i) {
        out_ += "<circle cx=\"" + Number(axis_.X(i + 0.5)) + "\" cy=\"" + Number(y(PlotValue(series, frames[i]))) +
                "\" r=\"2.5\"/>";
      }
      out_ += "</g>\n";
    }
    return;
  }
  // One column per pixel: its shortest, longest and mean value.
  const std::vector<FramePlot::Column>& columns = plot_.columns(series);
  std::vector<double> means(kPlotColumns);
  for (size_t column = 0; column < columns.size(); ++column) {
    means[column] = static_cast<double>(columns[column].sum) / static_cast<double>(columns[column].frames);
  }
  if (reduction == Reduction::kBandAndMean) {
    // Over the top edges left to right and back along the bottom edges; the
    // stroke keeps a band one value thin visible.
    out_ += Format(
        "<polygon id=\"%s-band\" fill=\"%s\" fill-opacity=\"0.3\" stroke=\"%s\" stroke-opacity=\"0.5\" "
        "stroke-width=\"0.8\" stroke-linejoin=\"round\" points=\"",
        id, color, color);
    for (int64_t column = 0; column < kPlotColumns; ++column) {
      AppendPoint(out_, kLeft + column + 0.5, y(columns[column].high));
    }
    for (int64_t column = kPlotColumns - 1; column >= 0; --column) {
      AppendPoint(out_, kLeft + column + 0.5, y(columns[column].low));
    }
    out_.back() = '"';
    out_ += "/>\n";
  }
  out_ += Format(
      "<polyline id=\"%s\" fill=\"none\" stroke=\"%s\" stroke-width=\"%s\" stroke-linejoin=\"round\" "
      "points=\"",
      id, color, Number(width).c_str());
  for (int64_t column = 0; column < kPlotColumns; ++column) AppendPoint(out_, kLeft + column + 0.5, y(means[column]));
  out_.back() = '"';
  out_ += "/>\n";
}

void SvgWriter::ClipMarks(PlotSeries series, const ValueCounts& values, int64_t worst, int64_t worstFrame,
                          const Scale& y, const char* id, const char* unit) {
  // Runs of clipped frames or columns become one bar along the panel's top.
  std::string path;
  double runStart = -1;
  double runEnd = -1;
  auto flush = [&]() {
    if (runStart < 0) return;
    path += 'M';
    AppendPoint(path, runStart, y.pixelHigh);
    path += 'H';
    AppendNumber(path, std::max(runEnd, runStart + 2));
    path += "v5H";
    AppendNumber(path, runStart);
    path += 'z';
    runStart = -1;
  };
  auto mark = [&](double start, double end) {
    if (runStart >= 0 && start <= runEnd + 0.5) {
      runEnd = std::max(runEnd, end);
    } else {
      flush();
      runStart = start;
      runEnd = end;
    }
  };
  const int64_t slots = axis_.reduced() ? kPlotColumns : axis_.frames;
  for (int64_t slot = 0; slot < slots; ++slot) {
    if (axis_.reduced()) {
      if (plot_.MarkHigh(series, slot) > y.high) mark(kLeft + static_cast<double>(slot), kLeft + slot + 1.0);
    } else if (PlotValue(series, plot_.shortLog()[slot]) > y.high) {
      mark(axis_.X(static_cast<double>(slot)), axis_.X(slot + 1.0));
    }
  }
  flush();
  const uint64_t clipped = values.CountAbove(y.high);
  if (clipped == 0) return;
  out_ += Format("<path id=\"%s\" fill=\"%s\" d=\"", id, kTargetColor) + path + "\"/>\n";
  out_ += "<text x=\"" + Number(kRight - 4) + "\" y=\"" + Number(y.pixelHigh + 18) +
          "\" text-anchor=\"end\" font-size=\"11\" stroke=\"#fff\" stroke-width=\"3\" paint-order=\"stroke\" fill=\"" +
          kTargetColor + "\">";
  out_ +=
      Format("%s %s above %s %s (red marks), the longest %lld %s at frame %s</text>\n",
             Grouped(static_cast<int64_t>(clipped)).c_str(), clipped == 1 ? "frame" : "frames",
             CompactNumber(y.high).c_str(), unit, static_cast<long long>(worst), unit, Grouped(worstFrame + 1).c_str());
}

void SvgWriter::TargetLine(const Scale& y) {
  if (!target_.known()) return;
  std::string path = "M";
  for (size_t s = 0; s < target_.segments.size(); ++s) {
    const TargetSegment& segment = target_.segments[s];
    const int64_t end = s + 1 < target_.segments.size() ? target_.segments[s + 1].firstFrame : axis_.frames;
    path += s == 0 ? Number(axis_.X(0)) + "," : std::string("V");
    path += Number(y(segment.targetMs)) + "H" + Number(axis_.X(static_cast<double>(end)));
  }
  out_ += Format(
              "<path id=\"target\" fill=\"none\" stroke=\"%s\" stroke-width=\"3\" stroke-opacity=\"0.6\" "
              "stroke-dasharray=\"8,4\" d=\"",
              kTargetColor) +
          path + "\"/>\n";
}

void SvgWriter::FramePanel() {
  const PanelBox& box = kFramePanel;
  const Scale y{0, FrameScaleTop(summary_, LongestTarget()), box.bottom, box.top};

  out_ += "<g id=\"frame-time\">\n";
  PanelTitle(box, "Frame time: the game's own time + real sleep");
  double legendX = kLegendX;
  LegendItem(legendX, box.top - 9, kFrameColor,
             axis_.reduced()
                 ? Format("frame time (%s frames a column: mean, band min to max)",
                          CompactNumber(std::ceil(static_cast<double>(axis_.frames) / kPlotColumns)).c_str())
                 : std::string("frame time"));
  if (target_.known()) {
    LegendItem(legendX, box.top - 9, kTargetColor,
               target_.segments.size() == 1 ? Format("target %d ms", target_.mainTargetMs) : std::string("target"),
               true);
  }
  YAxis(y, "frame time (ms)");
  TargetLine(y);  // behind the frames, which stand in front of it
  Series(PlotSeries::kFrameTime, y, "frame-time-line", kFrameColor, 1.3, Reduction::kBandAndMean);
  ClipMarks(PlotSeries::kFrameTime, tally_.frameTimes(), summary_.maxMs, summary_.maxFrame, y, "frame-time-clipped",
            "ms");
  if (summary_.maxMs <= y.high && (!target_.known() || summary_.maxMs > LongestTarget() + 5)) {
    // The worst hitch named beside its peak, on the side with room.
    const double px = axis_.X(static_cast<double>(summary_.maxFrame) + 0.5);
    const bool left = px > (kLeft + kRight) / 2;
    out_ += "<text id=\"longest-frame\" x=\"" + Number(px + (left ? -6 : 6)) + "\" y=\"" +
            Number(std::max(y(static_cast<double>(summary_.maxMs)) + 4, box.top + 12)) + "\" text-anchor=\"" +
            (left ? "end" : "start") + "\" font-size=\"11\">" +
            Format("longest: %lld ms, frame %s", static_cast<long long>(summary_.maxMs),
                   Grouped(summary_.maxFrame + 1).c_str()) +
            "</text>\n";
  }
  PanelFrame(box);
  FrameTicks(box.bottom, false);
  out_ += "</g>\n";
}

void SvgWriter::SleepPanel() {
  const PanelBox& box = kSleepPanel;
  const int64_t longestAsked = std::max<int64_t>(0, tally_.maxAskedSleepMs());
  const int64_t longestReal = std::max<int64_t>(0, tally_.maxRealSleepMs());
  const double usual = 1.15 * static_cast<double>(std::max(longestAsked, UsualHigh(tally_.realSleeps())));
  const Scale y{0, ScaleTop(usual, static_cast<double>(longestReal)), box.bottom, box.top};

  out_ += "<g id=\"sleep\">\n";
  PanelTitle(box, axis_.reduced() ? "Sleep: asked and real (means of each column)" : "Sleep: asked and real");
  double legendX = kLegendX;
  LegendItem(legendX, box.top - 9, kAskedColor, "asked sleep");
  LegendItem(legendX, box.top - 9, kRealColor, "real sleep");
  YAxis(y, "sleep (ms)");
  Series(PlotSeries::kAskedSleep, y, "sleep-asked", kAskedColor, 3, Reduction::kMeanOnly);
  Series(PlotSeries::kRealSleep, y, "sleep-real", kRealColor, 1.2, Reduction::kMeanOnly);
  ClipMarks(PlotSeries::kRealSleep, tally_.realSleeps(), tally_.maxRealSleepMs(), tally_.maxRealSleepFrame(), y,
            "sleep-clipped", "ms");
  PanelFrame(box);
  FrameTicks(box.bottom, false);
  out_ += "</g>\n";
}

void SvgWriter::OversleepPanel() {
  const PanelBox& box = kOversleepPanel;
  const int64_t least = std::min<int64_t>(0, tally_.minOversleepMs());
  const double usual = std::max(2.0, 1.2 * static_cast<double>(UsualHigh(tally_.oversleeps())));
  const double top = ScaleTop(usual, static_cast<double>(summary_.worstOversleepMs));
  // Sleeps cut short are rare; the scale goes down far enough for them, at most as far as it goes up.
  const double bottom = least < 0 ? -std::min(top, NiceTop(static_cast<double>(-least))) : 0;
  const Scale y{bottom, top, box.bottom, box.top};

  out_ += "<g id=\"oversleep\">\n";
  PanelTitle(box, "Oversleep: real sleep \xE2\x88\x92 asked sleep, the timer's own error");
  double legendX = kLegendX;
  LegendItem(legendX, box.top - 9, kOversleepColor,
             axis_.reduced() ? "oversleep (mean, band min to max)" : std::string("oversleep"));
  YAxis(y, "ms");
  Series(PlotSeries::kOversleep, y, "oversleep-line", kOversleepColor, 1.2, Reduction::kBandAndMean);
  ClipMarks(PlotSeries::kOversleep, tally_.oversleeps(), summary_.worstOversleepMs, summary_.worstOversleepFrame, y,
            "oversleep-clipped", "ms");
  PanelFrame(box);
  FrameTicks(box.bottom, true);
  out_ += "</g>\n";
}

// Where the histogram's bars and counts stand. Counts are on a log scale, so
// that a few slow frames stay visible next to thousands of good ones; 1
// stands a little above the floor.
struct HistogramGeometry {
  explicit HistogramGeometry(const FrameTimeBins& histogram) : bins(histogram) {
    slots = bins.bins + (bins.overflow() ? 1 : 0);
    for (const FrameTimeBins::Bin& bin : bins.counts) most = std::max(most, bin.frames);
    logTop = std::log10(static_cast<double>(most)) * 1.08 + 0.3;
    slotWidth = kPlotColumns / static_cast<double>(slots);
  }
  double CountY(double count) const {
    const PanelBox& box = kHistogramPanel;
    return box.bottom - (std::log10(count) - logFloor) / (logTop - logFloor) * (box.bottom - box.top);
  }
  double SlotX(double slot) const { return kLeft + slot * slotWidth; }
  // Bin k holds [low + k * binWidth, low + (k + 1) * binWidth) and stands centred on the tick of its shortest time.
  double TimeX(double ms) const {
    return SlotX((ms - static_cast<double>(bins.low)) / static_cast<double>(bins.binWidth)) + slotWidth / 2;
  }
  int64_t End() const { return bins.low + bins.bins * bins.binWidth; }  // the last bin's shortest time

  const FrameTimeBins& bins;
  int64_t slots = 1;  // bars: the bins, and the last one when it holds frames
  int64_t most = 1;   // the highest count
  double slotWidth = 1;
  double logFloor = std::log10(0.5);
  double logTop = 1;
};

void SvgWriter::HistogramPanel() {
  const PanelBox& box = kHistogramPanel;
  const FrameTimeBins histogram = BinFrameTimes(tally_, summary_, LongestTarget());
  const HistogramGeometry at(histogram);

  out_ += "<g id=\"histogram\">\n";
  PanelTitle(box, histogram.binWidth == 1
                      ? std::string("Frame times: frames per millisecond")
                      : Format("Frame times: frames per %lld ms", static_cast<long long>(histogram.binWidth)));
  double legendX = kLegendX;
  if (target_.known()) {
    LegendItem(legendX, box.top - 9, kFrameColor, "up to target + 1 ms");
    LegendItem(legendX, box.top - 9, kOver1Color, "+1 to +5 ms");
    LegendItem(legendX, box.top - 9, kOver5Color, "more than +5 ms");
  }
  HistogramCountAxis(at);
  const std::string labels = HistogramBars(at);
  // The targets over the bars, the counts over both.
  int32_t drawnTarget = -1;
  for (const TargetSegment& segment : target_.segments) {
    if (segment.targetMs == drawnTarget || segment.targetMs < histogram.low || segment.targetMs >= at.End()) continue;
    drawnTarget = segment.targetMs;
    const std::string px = Number(at.TimeX(segment.targetMs));
    out_ += Format(
        "<line class=\"histogram-target\" x1=\"%s\" y1=\"%s\" x2=\"%s\" y2=\"%s\" stroke=\"%s\" "
        "stroke-width=\"3\" stroke-opacity=\"0.6\" stroke-dasharray=\"8,4\"/>\n",
        px.c_str(), Number(box.top).c_str(), px.c_str(), Number(box.bottom).c_str(), kTargetColor);
  }
  out_ +=
      "<g class=\"counts\" text-anchor=\"middle\" font-size=\"10\" stroke=\"#fff\" stroke-width=\"3\" "
      "paint-order=\"stroke\">\n" +
      labels + "</g>\n";
  PanelFrame(box);
  HistogramTimeAxis(at);
  out_ += "</g>\n";
}

void SvgWriter::HistogramCountAxis(const HistogramGeometry& at) {
  const PanelBox& box = kHistogramPanel;
  out_ += "<g class=\"y-axis\" font-size=\"11\" text-anchor=\"end\">\n";
  for (double count = 1; count <= static_cast<double>(at.most); count *= 10) {
    const std::string py = Number(at.CountY(count));
    out_ += Format("<line x1=\"%s\" y1=\"%s\" x2=\"%s\" y2=\"%s\" stroke=\"%s\"/>", Number(kLeft).c_str(), py.c_str(),
                   Number(kRight).c_str(), py.c_str(), kGridColor);
    out_ += "<text x=\"" + Number(kLeft - 6) + "\" y=\"" + Number(at.CountY(count) + 4) + "\">" + CompactNumber(count) +
            "</text>\n";
  }
  out_ += "</g>\n";
  const std::string middle = Number((box.top + box.bottom) / 2);
  out_ += "<text x=\"24\" y=\"" + middle + "\" transform=\"rotate(-90 24 " + middle +
          ")\" text-anchor=\"middle\" font-size=\"11\">frames (log scale)</text>\n";
}

std::string SvgWriter::HistogramBars(const HistogramGeometry& at) {
  const FrameTimeBins& histogram = at.bins;
  const PanelBox& box = kHistogramPanel;
  std::string labels;
  double labelsEnd = 0;
  out_ += "<g class=\"bars\">\n";
  for (int64_t slot = 0; slot < at.slots; ++slot) {
    const FrameTimeBins::Bin& bin = histogram.counts[static_cast<size_t>(slot)];
    if (bin.frames == 0) continue;
    // A bin takes the colour that most of its frames have.
    const char* color = bin.over5 * 2 > bin.frames   ? kOver5Color
                        : bin.over1 * 2 > bin.frames ? kOver1Color
                                                     : kFrameColor;
    const double py = at.CountY(static_cast<double>(bin.frames));
    const double gap = at.slotWidth > 4 ? 1 : 0;
    out_ += "<rect class=\"bar\" x=\"" + Number(at.SlotX(static_cast<double>(slot)) + gap / 2) + "\" y=\"" +
            Number(py) + "\" width=\"" + Number(at.slotWidth - gap) + "\" height=\"" + Number(box.bottom - py) +
            "\" fill=\"" + color + "\">";
    const int64_t lowest = histogram.low + slot * histogram.binWidth;  // the bin's shortest frame time
    const bool last = histogram.overflow() && slot == histogram.bins;
    const std::string range = last ? Format("%lld ms or more", static_cast<long long>(lowest))
                              : histogram.binWidth == 1
                                  ? Format("%lld ms", static_cast<long long>(lowest))
                                  : Format("%lld to %lld ms", static_cast<long long>(lowest),
                                           static_cast<long long>(lowest + histogram.binWidth - 1));
    out_ += Format("<title>%s: %s %s</title></rect>\n", range.c_str(), Grouped(bin.frames).c_str(),
                   bin.frames == 1 ? "frame" : "frames");
    // A count may stand wider than its bar as long as it keeps clear of the one before.
    const std::string label = CompactNumber(static_cast<double>(bin.frames));
    const double labelWidth = kCharWidth10 * static_cast<double>(label.size());
    const double centre = at.SlotX(static_cast<double>(slot)) + at.slotWidth / 2;
    if (labelWidth <= 2 * at.slotWidth && centre - labelWidth / 2 > labelsEnd + 2) {
      labels += "<text x=\"" + Number(centre) + "\" y=\"" + Number(py - 3) + "\">" + label + "</text>\n";
      labelsEnd = centre + labelWidth / 2;
    }
  }
  out_ += "</g>\n";
  return labels;
}

void SvgWriter::HistogramTimeAxis(const HistogramGeometry& at) {
  const FrameTimeBins& histogram = at.bins;
  const PanelBox& box = kHistogramPanel;
  // Ticks stand under the bins' centres, in milliseconds.
  const int64_t binWidth = histogram.binWidth;
  const int64_t tickStep = std::max<int64_t>(
      binWidth, std::llround(NiceStep(static_cast<double>(histogram.bins * binWidth), 15) / binWidth) * binWidth);
  out_ += "<g class=\"x-axis\" font-size=\"11\" text-anchor=\"middle\">\n";
  for (int64_t value = (histogram.low + tickStep - 1) / tickStep * tickStep; value < at.End(); value += tickStep) {
    const std::string px = Number(at.TimeX(static_cast<double>(value)));
    out_ += Format("<line x1=\"%s\" y1=\"%s\" x2=\"%s\" y2=\"%s\" stroke=\"%s\"/>", px.c_str(),
                   Number(box.bottom).c_str(), px.c_str(), Number(box.bottom + 5).c_str(), kAxisColor);
    out_ += "<text x=\"" + px + "\" y=\"" + Number(box.bottom + 17) + "\">" + std::to_string(value) + "</text>\n";
  }
  if (histogram.overflow()) {
    out_ += "<text x=\"" + Number(at.TimeX(static_cast<double>(at.End()))) + "\" y=\"" + Number(box.bottom + 17) +
            "\">" + std::to_string(at.End()) + "+</text>\n";
  }
  out_ += "<text x=\"" + Number(kRight) + "\" y=\"" + Number(box.bottom + 31) +
          "\" text-anchor=\"end\" font-size=\"12\">frame time (ms)</text>\n";
  out_ += "</g>\n";
}

}  // namespace

std::string XmlText(std::string_view text) {
  static constexpr char kReplacement[] = "\xEF\xBF\xBD";
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      switch (c) {
        case '&':
          out += "&amp;";
          break;
        case '<':
          out += "&lt;";
          break;
        case '>':
          out += "&gt;";
          break;
        case '"':
          out += "&quot;";
          break;
        case '\'':
          out += "&apos;";
          break;
        default:
          out += c < 0x20 || c == 0x7F ? '?' : static_cast<char>(c);
      }
      ++i;
      continue;
    }
    // A well-formed UTF-8 sequence is kept; anything else becomes U+FFFD.
    size_t length = c >= 0xF0 && c <= 0xF4 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 && c <= 0xDF ? 2 : 0;
    if (c >= 0xF5) length = 0;
    bool good = length > 0 && i + length <= text.size();
    uint32_t code = good ? (c & (0x7F >> length)) : 0;
    for (size_t k = 1; good && k < length; ++k) {
      const unsigned char next = static_cast<unsigned char>(text[i + k]);
      good = (next & 0xC0) == 0x80;
      code = code << 6 | (next & 0x3F);
    }
    // Overlong forms, surrogates and code points beyond U+10FFFF are not UTF-8.
    if (good && ((length == 3 && code < 0x800) || (length == 4 && (code < 0x10000 || code > 0x10FFFF)) ||
                 (code >= 0xD800 && code <= 0xDFFF) || code == 0xFFFE || code == 0xFFFF)) {
      good = false;
    }
    if (good) {
      out.append(text.substr(i, length));
      i += length;
    } else {
      out += kReplacement;
      ++i;
    }
  }
  return out;
}

FramePlot::FramePlot(int64_t frames) : frames_(frames) {
  if (!reduced()) {
    shortLog_.reserve(static_cast<size_t>(std::max<int64_t>(0, frames)));
    return;
  }
  for (int series = 0; series < kPlotSeriesCount; ++series) {
    columns_[series].resize(kPlotColumns);
    markHighs_[series].assign(kPlotColumns, INT64_MIN);
  }
  nextColumnStart_ = ColumnStart(1);
  nextMarkStart_ = (frames_ + kPlotColumns - 1) / kPlotColumns;
}

void FramePlot::Add(const FrameRecord& frame) {
  const int64_t i = added_++;
  if (i >= frames_) return;
  if (!reduced()) {
    shortLog_.push_back(frame);
    return;
  }
  // Two ways of cutting the frames into columns, kept as they were drawn
  // from the whole log: the lines take frames [ColumnStart(c), ColumnStart(c + 1)),
  // the marks frame f in column f * kPlotColumns / frames. Both advance at
  // most one column a frame, since a reduced log has more frames than columns.
  if (i == nextColumnStart_) nextColumnStart_ = ColumnStart(++column_ + 1);
  if (i == nextMarkStart_) {
    ++markColumn_;
    nextMarkStart_ = ((markColumn_ + 1) * frames_ + kPlotColumns - 1) / kPlotColumns;
  }
  for (int series = 0; series < kPlotSeriesCount; ++series) {
    const int64_t value = PlotValue(static_cast<PlotSeries>(series), frame);
    Column& column = columns_[series][static_cast<size_t>(column_)];
    column.low = std::min(column.low, value);
    column.high = std::max(column.high, value);
    column.sum += value;
    ++column.frames;
    int64_t& markHigh = markHighs_[series][static_cast<size_t>(markColumn_)];
    markHigh = std::max(markHigh, value);
  }
}

int64_t PlotValue(PlotSeries series, const FrameRecord& frame) {
  switch (series) {
    case PlotSeries::kFrameTime:
      return FrameTimeMs(frame);
    case PlotSeries::kAskedSleep:
      return frame.sleepMs;
    case PlotSeries::kRealSleep:
      return frame.realSleepMs;
    case PlotSeries::kOversleep:
      return OversleepMs(frame);
  }
  return 0;
}

FrameTimeBins BinFrameTimes(const FrameTally& tally, const FrameSummary& summary, int32_t longestTargetMs) {
  FrameTimeBins histogram;
  const double top = FrameScaleTop(summary, longestTargetMs);
  const double coarseStep = std::max(1.0, NiceStep(top, 5));
  const double shortest = std::max<double>(0, static_cast<double>(summary.minMs));
  const double roughLow =
      std::max(0.0, std::min(std::floor(0.8 * shortest / coarseStep) * coarseStep, top - coarseStep));
  histogram.binWidth = std::max<int64_t>(1, std::llround(NiceStep(top - roughLow, kHistogramBins)));
  histogram.low = static_cast<int64_t>(roughLow) / histogram.binWidth * histogram.binWidth;
  histogram.bins = std::max<int64_t>(1, static_cast<int64_t>(std::ceil((top - histogram.low) / histogram.binWidth)));
  histogram.counts.resize(static_cast<size_t>(histogram.bins + 1));
  // Shorter frames go to the first bin, longer ones to the last.
  auto binOf = [&](int64_t time) -> FrameTimeBins::Bin& {
    const int64_t offset = std::max(histogram.low, time) - histogram.low;
    return histogram.counts[static_cast<size_t>(std::min(histogram.bins, offset / histogram.binWidth))];
  };
  tally.frameTimes().ForEach([&](int64_t time, uint64_t n) { binOf(time).frames += static_cast<int64_t>(n); });
  tally.over1Times().ForEach([&](int64_t time, uint64_t n) { binOf(time).over1 += static_cast<int64_t>(n); });
  tally.over5Times().ForEach([&](int64_t time, uint64_t n) { binOf(time).over5 += static_cast<int64_t>(n); });
  return histogram;
}

std::string RenderSvgReport(std::string_view logName, const FrameTally& tally, const FramePlot& plot,
                            const FrameSummary& summary, const TargetTrack& target) {
  return SvgWriter(logName, tally, plot, summary, target).Render();
}

std::string RenderSvgReport(std::string_view logName, const std::vector<FrameRecord>& frames,
                            const FrameSummary& summary, const TargetTrack& target) {
  const FrameTally tally = TallyFrames(frames, target);
  FramePlot plot(static_cast<int64_t>(frames.size()));
  for (const FrameRecord& frame : frames) plot.Add(frame);
  return SvgWriter(logName, tally, plot, summary, target).Render();
}
