// The report picture: frame time over the frames with the target, asked
// against real sleep beneath it, and a histogram of frame times, as SVG text.
#pragma once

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

// Renders the picture of frames; logName (a file name, any bytes) goes into
// the title. The result is a complete UTF-8 SVG document.
std::string RenderSvgReport(std::string_view logName, const std::vector<FrameRecord>& frames,
                            const FrameSummary& summary, const TargetTrack& target);

// Text made safe for XML character data and attribute values: markup escaped,
// bytes that are not UTF-8 and control characters replaced.
std::string XmlText(std::string_view text);
