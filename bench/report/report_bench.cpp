// How fast pacemark-report reads and draws a long log, and how much memory it
// takes: the stages on a million frames in memory (about nine hours at 30
// fps), then the whole program on logs on disk of 1, 10 and 100 million
// lines, each run in a process of its own so that its peak memory is its own.
// Usage: report_bench [lines ...]
#include <windows.h>
#include <io.h>
#include <psapi.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "frame_log.h"
#include "frame_stats.h"
#include "report_program.h"
#include "svg_report.h"

namespace {

constexpr int64_t kStageFrames = 1000000;
constexpr int64_t kProgramLines[] = {1000000, 10000000, 100000000};
constexpr char kRunOption[] = "--run";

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

void AppendNumber(std::string& text, int32_t value) {
  char digits[12];
  int length = 0;
  do {
    digits[length++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value > 0);
  while (length > 0) text += digits[--length];
}

// A capped 30 fps run as the hook writes it: game time varying, a 1 ms
// oversleep now and then, and a rare hitch. Appends frames [first, end).
void AppendLog(std::string& text, int64_t first, int64_t end, uint32_t& seed) {
  for (int64_t i = first; i < end; ++i) {
    seed = seed * 1103515245u + 12345u;
    const int32_t game = i % 5000 == 0 ? 120 : 2 + static_cast<int32_t>(seed >> 28);
    const int32_t sleep = std::clamp(33 - game, 0, 100);
    const int32_t real = sleep + static_cast<int32_t>(seed >> 30 == 0);
    text += "Real Frame Time: ";
    AppendNumber(text, game);
    text += ", Sleep Time: ";
    AppendNumber(text, sleep);
    text += ", Real Sleep Time: ";
    AppendNumber(text, real);
    text += "\r\n";
  }
}

std::string MakeLog(int64_t frames) {
  std::string text;
  text.reserve(static_cast<size_t>(frames) * 58);
  uint32_t seed = 12345;
  AppendLog(text, 0, frames, seed);
  return text;
}

// Writes a log of lines frames to path a block at a time; returns its size, or -1.
int64_t WriteLog(const std::string& path, int64_t lines) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return -1;
  constexpr int64_t kBlock = 100000;
  uint32_t seed = 12345;
  std::string block;
  int64_t size = 0;
  bool ok = true;
  for (int64_t first = 0; first < lines && ok; first += kBlock) {
    block.clear();
    AppendLog(block, first, std::min(lines, first + kBlock), seed);
    ok = std::fwrite(block.data(), 1, block.size(), file) == block.size();
    size += static_cast<int64_t>(block.size());
  }
  // On disk before the run, so that the program does not race the write-back.
  ok = ok && std::fflush(file) == 0 && FlushFileBuffers(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file))));
  return std::fclose(file) == 0 && ok ? size : -1;
}

void Discard(void*, bool, std::string_view) {}

double Megabytes(double bytes) { return bytes / (1024.0 * 1024.0); }

// The child: runs the program on a log and writes its exit code, its time and
// its peak memory (before and after the run) to a result file.
int RunProgram(const char* logPath, const char* picturePath, const char* resultPath) {
  PROCESS_MEMORY_COUNTERS before{};
  GetProcessMemoryInfo(GetCurrentProcess(), &before, sizeof before);
  const char* arguments[] = {"pacemark-report", logPath, picturePath};
  const double start = Now();
  const int exitCode = RunReport(3, arguments, ReportConsole{Discard, nullptr});
  const double seconds = Now() - start;
  PROCESS_MEMORY_COUNTERS after{};
  GetProcessMemoryInfo(GetCurrentProcess(), &after, sizeof after);
  FILE* result = std::fopen(resultPath, "w");
  if (!result) return 1;
  std::fprintf(result, "%d %.6f %.0f %.0f %.0f %.0f\n", exitCode, seconds,
               static_cast<double>(before.PeakWorkingSetSize), static_cast<double>(after.PeakWorkingSetSize),
               static_cast<double>(before.PeakPagefileUsage), static_cast<double>(after.PeakPagefileUsage));
  return std::fclose(result) == 0 ? 0 : 1;
}

struct ProgramRun {
  bool ran = false;
  int exitCode = -1;
  double seconds = 0;
  double workingSetBefore = 0, workingSet = 0, pagefileBefore = 0, pagefile = 0;
};

ProgramRun RunChild(const std::string& log, const std::string& picture, const std::string& result) {
  char self[MAX_PATH];
  GetModuleFileNameA(nullptr, self, sizeof self);
  std::string command =
      "\"" + std::string(self) + "\" " + kRunOption + " \"" + log + "\" \"" + picture + "\" \"" + result + "\"";
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  ProgramRun run;
  if (!CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
    return run;
  }
  WaitForSingleObject(process.hProcess, INFINITE);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  FILE* file = std::fopen(result.c_str(), "r");
  if (!file) return run;
  run.ran = std::fscanf(file, "%d %lf %lf %lf %lf %lf", &run.exitCode, &run.seconds, &run.workingSetBefore,
                        &run.workingSet, &run.pagefileBefore, &run.pagefile) == 6;
  std::fclose(file);
  DeleteFileA(result.c_str());
  return run;
}

void StageFigures() {
  constexpr int kRounds = 5;
  const std::string log = MakeLog(kStageFrames);
  // The best of a few rounds: the machine is shared.
  double parse = 1e9, stats = 1e9, draw = 1e9;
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
  }
  std::printf("report: stages on %lld frames in memory (a log of %.1f MB), best of %d rounds\n",
              static_cast<long long>(kStageFrames), static_cast<double>(log.size()) / 1e6, kRounds);
  std::printf("%-34s %9s %14s\n", "stage", "ms", "frames/s");
  const struct {
    const char* stage;
    double seconds;
  } rows[] = {{"parse lines", parse}, {"target and summary", stats}, {"draw the picture (to a string)", draw}};
  for (const auto& row : rows) {
    std::printf("%-34s %9.1f %14.0f\n", row.stage, row.seconds * 1000, static_cast<double>(kStageFrames) / row.seconds);
  }
  std::printf("picture: %lu bytes\n", static_cast<unsigned long>(pictureBytes));
}

// The whole program, file to file, on a log of each size written beside the
// benchmark (under the build tree) and deleted after its run.
void ProgramFigures(const std::vector<int64_t>& sizes) {
  char here[MAX_PATH];
  GetCurrentDirectoryA(sizeof here, here);
  const std::string folder = std::string(here) + "\\report-bench-" + std::to_string(GetCurrentProcessId());
  CreateDirectoryA(folder.c_str(), nullptr);
  const std::string logPath = folder + "\\pacemark.txt";
  const std::string picturePath = folder + "\\pacemark-report.svg";
  const std::string resultPath = folder + "\\result.txt";

  std::printf("\nreport: the whole program, log file to picture file, one process a run\n");
  std::printf("%12s %9s %6s %9s %12s %12s %12s %12s\n", "lines", "log MB", "exit", "seconds", "lines/s", "WS before MB",
              "peak WS MB", "peak commit");
  for (int64_t lines : sizes) {
    // Room for the log with a margin: the machine's disk is shared.
    ULARGE_INTEGER freeBytes{};
    GetDiskFreeSpaceExA(folder.c_str(), &freeBytes, nullptr, nullptr);
    const double needed = static_cast<double>(lines) * 58 * 1.25 + 2e9;
    if (static_cast<double>(freeBytes.QuadPart) < needed) {
      std::printf("%12lld skipped: %.1f GB free, %.1f GB wanted\n", static_cast<long long>(lines),
                  static_cast<double>(freeBytes.QuadPart) / 1e9, needed / 1e9);
      continue;
    }
    const int64_t size = WriteLog(logPath, lines);
    if (size < 0) {
      std::printf("%12lld skipped: cannot write %s\n", static_cast<long long>(lines), logPath.c_str());
      DeleteFileA(logPath.c_str());
      continue;
    }
    std::fflush(stdout);
    const ProgramRun run = RunChild(logPath, picturePath, resultPath);
    DeleteFileA(logPath.c_str());
    DeleteFileA(picturePath.c_str());
    if (!run.ran) {
      std::printf("%12lld %9.0f  the program's process gave no figures (it died)\n", static_cast<long long>(lines),
                  Megabytes(static_cast<double>(size)));
      continue;
    }
    std::printf("%12lld %9.0f %6d %9.2f %12.0f %12.1f %12.1f %12.1f\n", static_cast<long long>(lines),
                Megabytes(static_cast<double>(size)), run.exitCode, run.seconds,
                static_cast<double>(lines) / run.seconds, Megabytes(run.workingSetBefore), Megabytes(run.workingSet),
                Megabytes(run.pagefile));
  }
  RemoveDirectoryA(folder.c_str());
  std::printf(
      "(seconds: the program's own run; peak WS: the process's peak working set, WS before: the same "
      "before the run; peak commit: its peak private bytes, MB)\n");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && std::strcmp(argv[1], kRunOption) == 0) return RunProgram(argv[2], argv[3], argv[4]);
  std::vector<int64_t> sizes(std::begin(kProgramLines), std::end(kProgramLines));
  if (argc > 1) {
    sizes.clear();
    for (int i = 1; i < argc; ++i) sizes.push_back(std::atoll(argv[i]));
  }
  StageFigures();
  ProgramFigures(sizes);
  return 0;
}
