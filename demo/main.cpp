// The demo game: one or two windows, each with its own device (Direct3D 9
// by default, or Direct3D 8, OpenGL, Direct3D 10, 11 or 12; Vulkan gives
// each window a swap chain on one device), a colour that
// drifts and a box that sweeps across, presented as fast as the machine
// allows (or as the hook library lets it). It measures its own frame
// periods and writes them, with what it saw of the counter, to a report.
#include <windows.h>

#include <float.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "demo_settings.h"
#include "frame_stats.h"
#include "green_counter.h"
#include "renderer.h"

namespace {

constexpr double kTailMs = 1000;  // the report's "tail" figures cover the last second
constexpr UINT kExitBadSettings = 2;
constexpr UINT kExitNoDevice = 3;
constexpr wchar_t kWindowClass[] = L"PacemarkDemoGame";

bool closeRequested = false;

LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // Tests and users end the game by closing a window; the report still gets written.
  if (message == WM_CLOSE) {
    closeRequested = true;
    return 0;
  }
  // F10 is a hotkey of the hook library; left to the system it would open the
  // window menu's modal loop and stop the game.
  if (message == WM_SYSCOMMAND && (wParam & 0xFFF0) == SC_KEYMENU) return 0;
  return DefWindowProcW(window, message, wParam, lParam);
}

// Milliseconds since the first call. From whole microseconds counted in
// integers: Direct3D leaves the thread's x87 at single precision, where a
// raw counter reading times 1000 would only keep steps of a quarter
// millisecond or more.
double NowMs() {
  static const int64_t frequency = [] {
    LARGE_INTEGER f{};
    QueryPerformanceFrequency(&f);
    return static_cast<int64_t>(f.QuadPart);
  }();
  static const int64_t origin = [] {
    LARGE_INTEGER c{};
    QueryPerformanceCounter(&c);
    return static_cast<int64_t>(c.QuadPart);
  }();
  LARGE_INTEGER c{};
  QueryPerformanceCounter(&c);
  const int64_t ticks = c.QuadPart - origin;
  const int64_t us = ticks / frequency * 1'000'000 + ticks % frequency * 1'000'000 / frequency;
  return static_cast<double>(us) / 1000.0;
}

HWND CreateGameWindow(int index) {
  RECT frame = {0, 0, kClientWidth, kClientHeight};
  const DWORD style = WS_OVERLAPPEDWINDOW;
  AdjustWindowRect(&frame, style, FALSE);
  const wchar_t* title = index == 0 ? L"Pacemark Demo Game" : L"Pacemark Demo Game 2";
  return CreateWindowExW(0, kWindowClass, title, style, index * (frame.right - frame.left + 10), 0,
                         frame.right - frame.left, frame.bottom - frame.top, nullptr, nullptr,
                         GetModuleHandleW(nullptr), nullptr);
}

void BusyWait(double ms) {
  if (ms <= 0) return;
  const double until = NowMs() + ms;
  while (NowMs() < until) {
  }
}

bool ModuleLoaded(const wchar_t* name) { return GetModuleHandleW(name) != nullptr; }

struct FrameRecord {
  double endMs;  // when Present returned
  GreenCount green;
};

void WriteReport(const std::string& path, const std::string& text) {
  if (path.empty()) return;
  FILE* file = fopen(path.c_str(), "w");
  if (!file) return;
  fputs(text.c_str(), file);
  fclose(file);
}

void Append(std::string& text, const char* key, const char* format, ...) {
  char value[512];
  va_list args;
  va_start(args, format);
  vsnprintf(value, sizeof value, format, args);
  va_end(args);
  text += key;
  text += '=';
  text += value;
  text += '\n';
}

// What the game finds of the libraries before its own code runs.
struct StartProbe {
  bool latchkitLoaded = false;
  bool hookLoadedFor[kDemoRendererCount] = {};  // by renderer
  char cwd[MAX_PATH] = "";
};

StartProbe ProbeStart() {
  StartProbe probe;
  probe.latchkitLoaded = ModuleLoaded(L"Latchkit.dll");
  // Every renderer's hook library, before the settings say which one counts.
  for (int i = 0; i < kDemoRendererCount; ++i) {
    probe.hookLoadedFor[i] = ModuleLoaded(HookLibraryName(static_cast<DemoRenderer>(i)));
  }
  GetCurrentDirectoryA(sizeof probe.cwd, probe.cwd);
  return probe;
}

// The game's windows of the renderer's class, the first in front with the
// keyboard focus, so that hotkeys sent to it arrive.
void OpenWindows(const Renderer& renderer, int count, HWND (&windows)[kMaxDevices]) {
  WNDCLASSEXW windowClass{};
  windowClass.cbSize = sizeof windowClass;
  windowClass.style = renderer.WindowClassStyle();
  windowClass.lpfnWndProc = WindowProc;
  windowClass.hInstance = GetModuleHandleW(nullptr);
  windowClass.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
  windowClass.lpszClassName = kWindowClass;
  RegisterClassExW(&windowClass);
  for (int i = 0; i < count; ++i) {
    windows[i] = CreateGameWindow(i);
    ShowWindow(windows[i], SW_SHOW);
    UpdateWindow(windows[i]);
  }
  SetForegroundWindow(windows[0]);
  SetFocus(windows[0]);
}

// The frames of a run, as the loop saw them.
struct FrameRun {
  std::vector<FrameRecord> frames;
  int framesPerDevice[kMaxDevices] = {};
  int presentFailures = 0;
  double firstPresentMs = -1;
};

// Draws and presents each window in turn until the run's time is up or a
// window is closed.
FrameRun RunFrames(const DemoSettings& settings, Renderer& renderer, const HWND (&windows)[kMaxDevices]) {
  FrameRun run;
  run.frames.reserve(16384);
  const double startMs = NowMs();
  GreenCounter greenCounter;
  while (!closeRequested && NowMs() - startMs < settings.seconds * 1000.0) {
    for (int i = 0; i < settings.devices && !closeRequested; ++i) {
      MSG message;
      while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
      }
      BusyWait(settings.workMs);
      if (!renderer.DrawAndPresent(i, NowMs() - startMs, run.framesPerDevice[i])) ++run.presentFailures;
      FrameRecord record{NowMs(), {}};
      if (settings.countPixels && !renderer.CountPresentedGreen(i, record.green)) {
        record.green = greenCounter.Count(windows[i]);
      }
      if (run.firstPresentMs < 0) run.firstPresentMs = record.endMs;
      run.frames.push_back(record);
      ++run.framesPerDevice[i];
    }
  }
  return run;
}

// What the frames add up to: the periods' statistics and the counter's green.
struct FrameSummary {
  FrameStats stats;
  GreenCount greenMax, greenTailMax, greenFrames;
  int lastGreenFrame = -1;
};

FrameSummary Summarize(const FrameRun& run, double warmupSeconds) {
  const std::vector<FrameRecord>& frames = run.frames;
  const double endMs = frames.empty() ? NowMs() : frames.back().endMs;
  FrameSummary summary;
  std::vector<double> periods;
  periods.reserve(frames.size());
  for (size_t i = 0; i < frames.size(); ++i) {
    const GreenCount& g = frames[i].green;
    summary.greenFrames.counterLine += g.counterLine > 0;
    summary.greenFrames.rateLine += g.rateLine > 0;
    if (g.counterLine > 0 || g.rateLine > 0) summary.lastGreenFrame = static_cast<int>(i);
    summary.greenMax.counterLine = std::max(summary.greenMax.counterLine, g.counterLine);
    summary.greenMax.rateLine = std::max(summary.greenMax.rateLine, g.rateLine);
    if (endMs - frames[i].endMs < kTailMs) {
      summary.greenTailMax.counterLine = std::max(summary.greenTailMax.counterLine, g.counterLine);
      summary.greenTailMax.rateLine = std::max(summary.greenTailMax.rateLine, g.rateLine);
    }
    // A period counts once its frame began after the warm-up.
    if (i > 0 && frames[i - 1].endMs - run.firstPresentMs >= warmupSeconds * 1000.0) {
      periods.push_back(frames[i].endMs - frames[i - 1].endMs);
    }
  }
  // The sums of many periods in double precision, whatever Direct3D left.
  const unsigned int precision = _controlfp(0, 0);
  _controlfp(_PC_53, _MCW_PC);
  summary.stats = ComputeFrameStats(periods);
  _controlfp(precision, _MCW_PC);
  return summary;
}

// The report's "key=value" lines.
std::string ComposeReport(const DemoSettings& settings, const StartProbe& probe, bool haveDevices, const FrameRun& run,
                          const FrameSummary& summary, const RendererReport& done) {
  const FrameStats& stats = summary.stats;
  std::string report;
  Append(report, "frames", "%d", stats.frames);
  Append(report, "seconds", "%.3f", stats.seconds);
  Append(report, "fps", "%.3f", stats.fps);
  Append(report, "mean_ms", "%.4f", stats.meanMs);
  Append(report, "stdev_ms", "%.4f", stats.stdevMs);
  Append(report, "p99_ms", "%.4f", stats.p99Ms);
  Append(report, "max_ms", "%.4f", stats.maxMs);
  Append(report, "total_frames", "%d", static_cast<int>(run.frames.size()));
  Append(report, "frames_device0", "%d", run.framesPerDevice[0]);
  Append(report, "frames_device1", "%d", run.framesPerDevice[1]);
  Append(report, "present_failures", "%d", run.presentFailures);
  Append(report, "devices_created", "%d", haveDevices ? 1 : 0);
  Append(report, "create_device_hr", "0x%08lx", static_cast<unsigned long>(done.createResult));
  Append(report, "failed_device_hr", "0x%08lx", static_cast<unsigned long>(done.failedResult));
  Append(report, "closed", "%d", closeRequested ? 1 : 0);
  Append(report, "cwd", "%s", probe.cwd);
  Append(report, "latchkit_loaded", "%d", probe.latchkitLoaded ? 1 : 0);
  Append(report, "hook_loaded", "%d", probe.hookLoadedFor[static_cast<int>(settings.renderer)] ? 1 : 0);
  Append(report, "green_max", "%d", summary.greenMax.counterLine);
  Append(report, "green_tail_max", "%d", summary.greenTailMax.counterLine);
  Append(report, "rate_green_max", "%d", summary.greenMax.rateLine);
  Append(report, "rate_green_tail_max", "%d", summary.greenTailMax.rateLine);
  Append(report, "green_frames", "%d", summary.greenFrames.counterLine);
  Append(report, "rate_green_frames", "%d", summary.greenFrames.rateLine);
  Append(report, "last_green_frame", "%d", summary.lastGreenFrame);
  Append(report, "renderer", "%s", RendererName(settings.renderer));
  if (settings.renderer == DemoRenderer::kOGL) Append(report, "gl_swap", "%s", GlSwapName(settings.glSwap));
  if (settings.renderer == DemoRenderer::kD3D10 || settings.renderer == DemoRenderer::kD3D11) {
    Append(report, "dxgi_path", "%s", DxgiPathName(settings.dxgiPath));
  }
  if (settings.renderer == DemoRenderer::kD3D9 || settings.renderer == DemoRenderer::kD3D8) {
    Append(report, "d3d_present", "%s", D3DPresentName(settings.d3dPresent));
  }
  if (settings.renderer == DemoRenderer::kVK) {
    Append(report, "vk_path", "%s", VkPathName(settings.vkPath));
    Append(report, "vk_joint_present", "%d", settings.vkJointPresent ? 1 : 0);
    Append(report, "out_of_date", "%d", done.outOfDate);
  }
  Append(report, "resets", "%d", done.resets);
  Append(report, "reset_failures", "%d", done.resetFailures);
  Append(report, "resize_done", "%d", done.resizesDone);
  Append(report, "recreate_done", "%d", done.recreatesDone);
  Append(report, "change_failures", "%d", done.changeFailures);
  return report;
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  // Taken first: were the libraries brought in before the game's own code ran?
  const StartProbe probe = ProbeStart();

  DemoSettings settings;
  std::string error;
  if (!ReadDemoSettings([](const char* name) -> const char* { return getenv(name); }, settings, error)) {
    // The report may be the only place a test looks.
    const char* reportPath = getenv("PACEMARK_DEMO_REPORT");
    if (reportPath) WriteReport(reportPath, "error=" + error + "\n");
    return kExitBadSettings;
  }
  // Unless told otherwise, draw with the API of the hook library the
  // launcher's /r: brought in.
  if (!settings.rendererGiven) settings.renderer = RendererOfLoadedHook(probe.hookLoadedFor, settings.renderer);
  std::unique_ptr<Renderer> renderer = MakeRenderer(settings);

  HWND windows[kMaxDevices] = {};
  OpenWindows(*renderer, settings.devices, windows);
  const bool haveDevices = renderer->Create(windows, settings.devices);
  const FrameRun run = haveDevices ? RunFrames(settings, *renderer, windows) : FrameRun{};
  const std::string report =
      ComposeReport(settings, probe, haveDevices, run, Summarize(run, settings.warmupSeconds), renderer->Report());

  if (settings.leakAtExit) {
    static_cast<void>(renderer.release());
  } else {
    renderer.reset();
  }
  WriteReport(settings.reportPath, report);
  for (HWND window : windows) {
    if (window && !settings.leakAtExit) DestroyWindow(window);
  }
  return haveDevices ? static_cast<int>(settings.exitCode) : static_cast<int>(kExitNoDevice);
}
