// The demo game through the whole chain (DetourCreateProcessWithDllA, then
// TimerEvent from this process, as the launcher does):
//  1. achieved frame period against targetFrameMs at 30, 60 and 100 fps;
//  2. with pacing off, frames per second without the libraries and with them
//     (counter shown, counter hidden), alternating runs in one session, so the
//     hook's per-frame cost is a difference of frame periods.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "chain_harness.h"

namespace {

using Settings = std::vector<std::pair<std::string, std::string>>;

constexpr DWORD kStartTimeoutMs = 60000;

struct RunResult {
  bool ok = false;
  double fps = 0, meanMs = 0, stdevMs = 0, p99Ms = 0, maxMs = 0, cpuShare = 0;
  int frames = 0;
};

RunResult FromReport(const Game& game, double wallSeconds) {
  RunResult r;
  const auto report = game.Report();
  if (report.empty()) return r;
  r.ok = true;
  r.fps = ReportNumber(report, "fps");
  r.meanMs = ReportNumber(report, "mean_ms");
  r.stdevMs = ReportNumber(report, "stdev_ms");
  r.p99Ms = ReportNumber(report, "p99_ms");
  r.maxMs = ReportNumber(report, "max_ms");
  r.frames = static_cast<int>(ReportNumber(report, "frames"));
  r.cpuShare = wallSeconds > 0 ? game.CpuSeconds() / wallSeconds : 0;
  return r;
}

// The game paced at rate; statistics over the seconds after a warm-up.
RunResult PacedRun(int rate, double seconds) {
  GameFolder folder;
  HookLibrary hook(folder.Path("Pacemark_D3D9.dll"));
  const ULONGLONG start = GetTickCount64();
  Game game(folder, {{"PACEMARK_DEMO_SECONDS", std::to_string(seconds + 1)}, {"PACEMARK_DEMO_WARMUP_SECONDS", "1"}});
  if (!folder.ok() || !hook.ok() || !game.started()) return {};
  if (!WaitFor([&] { return GamePresenting(hook.record()); }, kStartTimeoutMs)) return {};
  hook.Command(CMD_SET_RATE, rate);
  if (!game.WaitExit(120000)) return {};
  return FromReport(game, static_cast<double>(GetTickCount64() - start) / 1000.0);
}

enum class Mode { kWithout, kCounterShown, kCounterHidden };

// Unpaced: the statistics begin once the start-up rate line is over and
// pacing has been switched off.
RunResult UnpacedRun(Mode mode, double seconds) {
  constexpr double kWarmupSeconds = 4;
  GameFolder folder;
  const Settings settings = {{"PACEMARK_DEMO_SECONDS", std::to_string(kWarmupSeconds + seconds)},
                             {"PACEMARK_DEMO_WARMUP_SECONDS", std::to_string(kWarmupSeconds)}};
  if (mode == Mode::kWithout) {
    Game game(folder, settings, false);
    if (!folder.ok() || !game.started() || !game.WaitExit(120000)) return {};
    return FromReport(game, 0);
  }
  HookLibrary hook(folder.Path("Pacemark_D3D9.dll"));
  Game game(folder, settings);
  if (!folder.ok() || !hook.ok() || !game.started()) return {};
  if (!WaitFor([&] { return GamePresenting(hook.record()); }, kStartTimeoutMs)) return {};
  if (!WaitFor([&] { return hook.record()->clockMs > 2600; }, kStartTimeoutMs)) return {};
  if (mode == Mode::kCounterHidden) hook.Command(CMD_DISPLAY_OFF);
  hook.Command(CMD_PACING_OFF);
  if (!game.WaitExit(120000)) return {};
  return FromReport(game, 0);
}

LRESULT CALLBACK PlainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcW(window, message, wParam, lParam);
}

double NowUs() {
  LARGE_INTEGER frequency, counter;
  QueryPerformanceFrequency(&frequency);
  QueryPerformanceCounter(&counter);
  return static_cast<double>(counter.QuadPart) * 1e6 / static_cast<double>(frequency.QuadPart);
}

// The display step alone, in this process on a window of its own: the same
// calls a hooked Present makes, without the process-wide noise of whole runs.
void OverlayStepAlone() {
  WNDCLASSW windowClass{};
  windowClass.lpfnWndProc = PlainWindowProc;
  windowClass.hInstance = GetModuleHandleW(nullptr);
  windowClass.lpszClassName = L"GameBenchWindow";
  RegisterClassW(&windowClass);
  HWND window = CreateWindowExW(0, L"GameBenchWindow", L"bench", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 400, 300,
                                nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
  SetForegroundWindow(window);
  MSG message;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
  constexpr int kCalls = 3000;
  printf("\nDisplay step alone (UpdateOverlay on an own window, %d calls)\n", kCalls);
  for (int shown : {1, 0}) {
    PacingState state(kInitialFps);
    state.showFps = static_cast<uint8_t>(shown);
    state.clockMs = 5000;  // rate line over
    state.UpdateOverlay(nullptr);  // records the window, creates the font
    const double start = NowUs();
    for (int i = 0; i < kCalls; ++i) state.UpdateOverlay(nullptr);
    printf("  counter %-6s %8.1f us per frame%s\n", shown ? "shown" : "hidden", (NowUs() - start) / kCalls,
           state.overlayWindow == window ? "" : " (window not recorded)");
  }
  const double start = NowUs();
  for (int i = 0; i < kCalls; ++i) GetAsyncKeyState(VK_F10);
  printf("  of which GetAsyncKeyState %.1f us per call, 6 per frame\n", (NowUs() - start) / kCalls);
  DestroyWindow(window);
}

double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 3;
  const double seconds = argc > 2 ? std::max(1.0, atof(argv[2])) : 5;
  bool failed = false;

  printf("Frame period through the whole chain (%.0f s per rate, counter shown)\n", seconds);
  printf("%6s %8s %9s %9s %9s %9s %7s %6s\n", "target", "frameMs", "mean_ms", "stdev_ms", "p99_ms", "max_ms", "fps",
         "cpu");
  for (int rate : {30, 60, 100}) {
    const RunResult r = PacedRun(rate, seconds);
    if (!r.ok) {
      printf("%6d  run failed\n", rate);
      failed = true;
      continue;
    }
    printf("%6d %8d %9.3f %9.3f %9.3f %9.3f %7.2f %5.0f%%\n", rate, 1000 / rate, r.meanMs, r.stdevMs, r.p99Ms,
           r.maxMs, r.fps, r.cpuShare * 100);
  }

  printf("\nPacing off: %d alternating rounds of %.0f s\n", rounds, seconds);
  std::vector<double> fps[3];
  const char* names[3] = {"without libraries", "with, counter shown", "with, counter hidden"};
  for (int round = 0; round < rounds; ++round) {
    for (Mode mode : {Mode::kWithout, Mode::kCounterShown, Mode::kCounterHidden}) {
      const RunResult r = UnpacedRun(mode, seconds);
      const int i = static_cast<int>(mode);
      if (!r.ok || r.fps <= 0) {
        printf("  round %d, %s: run failed\n", round + 1, names[i]);
        failed = true;
        continue;
      }
      printf("  round %d, %-22s %8.1f fps (%d frames)\n", round + 1, names[i], r.fps, r.frames);
      fps[i].push_back(r.fps);
    }
  }
  const double base = Median(fps[0]);
  printf("\n%-22s %10s %12s %14s\n", "median", "fps", "period_us", "hook_cost_us");
  for (int i = 0; i < 3; ++i) {
    const double f = Median(fps[i]);
    if (f <= 0) continue;
    const double period = 1e6 / f;
    if (i == 0) {
      printf("%-22s %10.1f %12.1f %14s\n", names[i], f, period, "-");
    } else {
      printf("%-22s %10.1f %12.1f %14.1f\n", names[i], f, period, base > 0 ? period - 1e6 / base : 0);
    }
  }
  OverlayStepAlone();
  return failed ? 1 : 0;
}
