// How fast pacemark-report reads and draws a long log: a million frames, about
// nine hours at 30 fps. Usage: report_bench [frames]
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "frame_log.h"
#include "frame_stats.h"
#include "report_program.h"
#include "svg_report.h"

namespace {

double Now() {
  static LARGE_INTEGER frequency = [] {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return f;
  }();
  LARGE_INTEGER counter;
  QueryPerformanceCounter(&counter);
  return static_cast<double>(counter.QuadPart) / static_cast<double>(frequency.QuadPart);
}

// A capped 30 fps run as the hook writes it: game time varying, a 1 ms
// oversleep now and then, and a rare hitch.
std::string MakeLog(int64_t frames) {
  std::string text;
  text.reserve(static_cast<size_t>(frames) * 58);
  uint32_t seed = 12345;
  char line[128];
  for (int64_t i = 0; i < frames; ++i) {
    seed = seed * 1103515245u + 12345u;
    const int32_t game = i % 5000 == 0 ? 120 : 2 + static_cast<int32_t>(seed >> 28);
    const int32_t sleep = std::clamp(33 - game, 0, 100);
    const int32_t real = sleep + static_cast<int32_t>(seed >> 30 == 0);
    const int length = std::snprintf(line, sizeof line, "Real Frame Time: %i, Sleep Time: %i, Real Sleep Time: %i\r\n",
                                     game, sleep, real);
    text.append(line, static_cast<size_t>(length));
  }
  return text;
}

void Discard(void*, bool, std::string_view) {}

}  // namespace

int main(int argc, char** argv) {
  const int64_t frames = argc > 1 ? std::atoll(argv[1]) : 1000000;
  constexpr int kRounds = 5;
  const std::string log = MakeLog(frames);

  char temp[MAX_PATH];
  GetTempPathA(sizeof temp, temp);
  const std::string folder = std::string(temp) + "pacemark-report-bench-" + std::to_string(GetCurrentProcessId());
  CreateDirectoryA(folder.c_str(), nullptr);
  const std::string logPath = folder + "\\pacemark.txt";
  const std::string picturePath = folder + "\\pacemark-report.svg";
  FILE* file = std::fopen(logPath.c_str(), "wb");
  if (!file || std::fwrite(log.data(), 1, log.size(), file) != log.size() || std::fclose(file) != 0) {
    std::printf("report bench: cannot write %s\n", logPath.c_str());
    return 1;
  }

  // The best of a few rounds: the machine is shared.
  double parse = 1e9, stats = 1e9, draw = 1e9, whole = 1e9;
  size_t pictureBytes = 0;
  for (int round = 0; round < kRounds; ++round) {
    double start = Now();
    LogReader reader;
    for (size_t at = 0; at < log.size(); at += 1 << 20) reader.Feed(std::string_view(log).substr(at, 1 << 20));
    reader.Finish();
    double end = Now();
    parse = std::min(parse, end - start);

    start = Now();
    const TargetTrack target = DeriveTarget(reader.frames());
    const FrameSummary summary = Summarize(reader.frames(), target);
    end = Now();
    stats = std::min(stats, end - start);

    start = Now();
    const std::string svg = RenderSvgReport("pacemark.txt", reader.frames(), summary, target);
    end = Now();
    draw = std::min(draw, end - start);
    pictureBytes = svg.size();

    const char* arguments[] = {"pacemark-report", logPath.c_str(), picturePath.c_str()};
    start = Now();
    const int exitCode = RunReport(3, arguments, ReportConsole{Discard, nullptr});
    end = Now();
    if (exitCode != kExitReported) {
      std::printf("report bench: the program ended with %d\n", exitCode);
      return 1;
    }
    whole = std::min(whole, end - start);
  }
  DeleteFileA(logPath.c_str());
  DeleteFileA(picturePath.c_str());
  RemoveDirectoryA(folder.c_str());

  std::printf("report: %lld frames, a log of %.1f MB, best of %d rounds\n", static_cast<long long>(frames),
              static_cast<double>(log.size()) / 1e6, kRounds);
  std::printf("%-34s %9s %14s\n", "stage", "ms", "frames/s");
  const struct {
    const char* stage;
    double seconds;
  } rows[] = {{"parse lines (from memory)", parse},
              {"target and summary", stats},
              {"draw the picture (to a string)", draw},
              {"whole program (file to file)", whole}};
  for (const auto& row : rows) {
    std::printf("%-34s %9.1f %14.0f\n", row.stage, row.seconds * 1000, static_cast<double>(frames) / row.seconds);
  }
  std::printf("picture: %lu bytes\n", static_cast<unsigned long>(pictureBytes));
  return 0;
}
