// The demo game through the whole chain, for each renderer whose hook library
// is in the build:
//  1. achieved frame period against targetFrameMs at 30, 60 and 100 fps,
//     through the real launcher (Pacemark.exe /r:X /f:N);
//  2. with pacing off, frames per second without the libraries and with them
//     (counter shown, counter hidden), alternating runs in one session, the
//     game started by DetourCreateProcessWithDllA and controlled through
//     TimerEvent from this process; the hook's per-frame cost is a
//     difference of frame periods.
#include <windows.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "chain_harness.h"
#include "launcher_process.h"
#include "renderer.h"  // the demo game's drawing, for this process's own devices

namespace {

// A demo renderer and the row of the launcher's renderer table that serves it.
struct RendererRow {
  const char* name;             // PACEMARK_DEMO_RENDERER, and as the bench's arguments name it
  const char* option;           // the launcher's /r: option
  const char* library;          // its hook library
  DemoRenderer demo;            // the demo's renderer, for this process's own device
  const char* demoName = name;  // PACEMARK_DEMO_RENDERER
  bool glCore = false;          // PACEMARK_DEMO_GL_CORE: the OpenGL game on a 3.3 core-profile context
};

#define PACEMARK_BENCH_ROW(Name, optionKey, displayName, libraryFile) \
  {#Name, "/r:" optionKey, libraryFile, DemoRenderer::k##Name, #Name, false},
// Every demo renderer, and OpenGL once more on a core-profile context (the
// counter drawn by a program of our own there).
const RendererRow kRenderers[] = {PACEMARK_DEMO_RENDERERS(PACEMARK_BENCH_ROW){"OGLCore", "/r:OGL", hook_libraries::kOGL,
                                                                              DemoRenderer::kOGL, "OGL", true}};
#undef PACEMARK_BENCH_ROW

struct Figures {
  bool ok = false;
  double fps = 0, meanMs = 0, stdevMs = 0, p99Ms = 0, maxMs = 0;
  int frames = 0;
};

Figures FromReport(const std::map<std::string, std::string>& report) {
  Figures r;
  if (report.empty() || report.count("mean_ms") == 0) return r;
  r.ok = true;
  r.fps = ReportNumber(report, "fps");
  r.meanMs = ReportNumber(report, "mean_ms");
  r.stdevMs = ReportNumber(report, "stdev_ms");
  r.p99Ms = ReportNumber(report, "p99_ms");
  r.maxMs = ReportNumber(report, "max_ms");
  r.frames = static_cast<int>(ReportNumber(report, "frames"));
  return r;
}

// The launcher's hand-off comes about a second after the game starts; the
// statistics begin well after it.
constexpr double kLauncherWarmupSeconds = 2.5;

// Pacemark.exe /r:X /f:rate /x:ON on the demo game in a folder of its own.
Figures LauncherRun(const RendererRow& renderer, int rate, double seconds) {
  GameFolder folder(renderer.library);
  if (!folder.ok()) return {};
  const std::string report = folder.Path("report.txt");
  launcher_test::ScopedEnvironment environment;
  environment.Set("PACEMARK_DEMO_RENDERER", renderer.demoName);
  if (renderer.glCore) environment.Set("PACEMARK_DEMO_GL_CORE", "1");
  environment.Set("PACEMARK_DEMO_SECONDS", std::to_string(kLauncherWarmupSeconds + seconds));
  environment.Set("PACEMARK_DEMO_WARMUP_SECONDS", std::to_string(kLauncherWarmupSeconds));
  environment.Set("PACEMARK_DEMO_REPORT", report);
  launcher_test::RunRequest request;
#ifdef _WIN64
  // The player's command: the 32-bit Pacemark.exe, which hands the 64-bit
  // game to Pacemark64.exe beside it.
  const std::string x86Bin = launcher_test::BinDir() + "\\" + PACEMARK_X86_DELIVERABLES_FROM_64;
  for (const char* file : {"Pacemark.exe", "Latchkit.dll"}) {
    if (!CopyFileA((x86Bin + "\\" + file).c_str(), folder.Path(file).c_str(), FALSE)) return {};
  }
  if (!launcher_test::CopyFromBin("Pacemark64.exe", folder.Path("Pacemark64.exe"))) return {};
  request.launcher = folder.Path("Pacemark.exe");
#endif
  request.arguments = {renderer.option, "/f:" + std::to_string(rate), "/x:ON", folder.Path(kDemoGameFile)};
  request.currentDirectory = folder.folder();
  const launcher_test::RunResult run = launcher_test::RunLauncher(request);
  if (!run.finished || run.exitCode != 0) return {};
  return FromReport(launcher_test::ReadReport(report));
}

enum class Mode { kWithout, kCounterShown, kCounterHidden, kCounterGdi };

// The hook library's switch to the GDI counter (libraries that draw the
// counter into the frame keep it alone in a section of that name): set in
// this process's own load only. False when the library has none.
bool ForceGdiCounter(const std::string& libraryPath) {
  HMODULE module = GetModuleHandleA(libraryPath.c_str());
  if (!module) return false;
  auto* base = reinterpret_cast<BYTE*>(module);
  auto* nt = reinterpret_cast<IMAGE_NT_HEADERS*>(base + reinterpret_cast<IMAGE_DOS_HEADER*>(base)->e_lfanew);
  IMAGE_SECTION_HEADER* section = IMAGE_FIRST_SECTION(nt);
  static const char kName[8] = ".pmgdi";
  for (WORD i = 0; i < nt->FileHeader.NumberOfSections; ++i, ++section) {
    if (std::memcmp(section->Name, kName, sizeof kName) == 0 && section->Misc.VirtualSize >= sizeof(LONG)) {
      *reinterpret_cast<volatile LONG*>(base + section->VirtualAddress) = 1;
      return true;
    }
  }
  return false;
}

// Unpaced: the statistics begin once the start-up rate line is over and
// pacing has been switched off.
Figures UnpacedRun(const RendererRow& renderer, Mode mode, double seconds) {
  constexpr double kWarmupSeconds = 4;
  GameFolder folder(renderer.library);
  const Settings settings = {{"PACEMARK_DEMO_RENDERER", renderer.demoName},
                             {"PACEMARK_DEMO_GL_CORE", renderer.glCore ? "1" : "0"},
                             {"PACEMARK_DEMO_SECONDS", std::to_string(kWarmupSeconds + seconds)},
                             {"PACEMARK_DEMO_WARMUP_SECONDS", std::to_string(kWarmupSeconds)}};
  if (mode == Mode::kWithout) {
    Game game(folder, settings, false);
    if (!folder.ok() || !game.started() || !game.WaitExit(120000)) return {};
    return FromReport(game.Report());
  }
  HookLibrary hook(folder.HookPath());
  Game game(folder, settings);
  if (!folder.ok() || !hook.ok() || !game.started()) return {};
  if (!WaitFor([&] { return GamePresenting(hook.record()); }, kStartTimeoutMs)) return {};
  if (!WaitFor([&] { return hook.record()->clockMs > 2600; }, kStartTimeoutMs)) return {};
  if (mode == Mode::kCounterHidden) hook.Command(CMD_DISPLAY_OFF);
  hook.Command(CMD_PACING_OFF);
  if (!game.WaitExit(120000)) return {};
  return FromReport(game.Report());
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
// calls a hooked present makes, without the process-wide noise of whole runs.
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
    PacingState state(kDefaultFrameRate);
    state.showFps = static_cast<uint8_t>(shown);
    state.clockMs = 5000;         // rate line over
    state.UpdateOverlay(window);  // creates the font
    const double start = NowUs();
    for (int i = 0; i < kCalls; ++i) state.UpdateOverlay(window);
    printf("  counter %-6s %8.1f us per frame%s\n", shown ? "shown" : "hidden", (NowUs() - start) / kCalls,
           !shown || state.overlayWindow == window ? "" : " (window not drawn on)");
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

constexpr int kRates[] = {30, 60, 100};
constexpr int kRateCount = 3;

// One renderer's figures, kept for the comparison with Direct3D 9.
struct RendererFigures {
  const RendererRow* renderer = nullptr;
  Figures paced[kRateCount];
  double costShownUs = NAN, costHiddenUs = NAN;
  double inProcessShownUs = NAN, inProcessHiddenUs = NAN, inProcessGdiUs = NAN;
};

// The hook's per-frame cost in this process: blocks of frames on a device
// made with the hook library loaded (pacing off, counter shown or hidden)
// alternate with blocks on a device made without it, each frame drawn and
// presented by the demo game's own renderer. Whole runs of the game differ
// by more than the hook costs on a shared machine; here only the frames are
// timed, back to back.
bool HookCostInProcess(const RendererRow& renderer, int rounds, RendererFigures& out) {
  DemoSettings demoSettings;
  demoSettings.renderer = renderer.demo;
  demoSettings.glCore = renderer.glCore;
  WNDCLASSW windowClass{};
  windowClass.style = MakeRenderer(demoSettings)->WindowClassStyle();
  windowClass.lpfnWndProc = PlainWindowProc;
  windowClass.hInstance = GetModuleHandleW(nullptr);
  windowClass.lpszClassName = L"GameBenchPresentWindow";
  RegisterClassW(&windowClass);
  HWND window = CreateWindowExW(0, L"GameBenchPresentWindow", L"bench", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 400,
                                300, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
  // The counter goes on the foreground window when it is this process's own.
  SetForegroundWindow(window);
  GameFolder folder(renderer.library);
  constexpr int kFrames = 300, kWarmFrames = 20;
  std::vector<double> us[4];
  bool failed = !folder.ok();
  bool gdiSwitch = true;
  for (int round = 0; round < rounds && !failed; ++round) {
    for (Mode mode : {Mode::kWithout, Mode::kCounterShown, Mode::kCounterHidden, Mode::kCounterGdi}) {
      std::unique_ptr<HookLibrary> hook;
      if (mode != Mode::kWithout) {
        hook = std::make_unique<HookLibrary>(folder.HookPath());
        if (!hook->ok()) {
          failed = true;
          break;
        }
        hook->Command(CMD_PACING_OFF);
        hook->Command(mode == Mode::kCounterHidden ? CMD_DISPLAY_OFF : CMD_DISPLAY_ON);
        if (mode == Mode::kCounterGdi) gdiSwitch = ForceGdiCounter(folder.HookPath()) && gdiSwitch;
        // Past the rate line's time: with pacing off the clock stands still.
        hook->record()->clockMs = 5000;
      }
      std::unique_ptr<Renderer> device = MakeRenderer(demoSettings);
      if (!device->Create(&window, 1)) {
        failed = true;
        break;
      }
      int frames = 0;
      auto frame = [&] {
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
        ++frames;
        return device->DrawAndPresent(0, frames * 10.0, frames);
      };
      for (int i = 0; i < kWarmFrames; ++i) frame();
      const double start = NowUs();
      for (int i = 0; i < kFrames; ++i) failed = !frame() || failed;
      us[static_cast<int>(mode)].push_back((NowUs() - start) / kFrames);
    }
  }
  DestroyWindow(window);
  UnregisterClassW(L"GameBenchPresentWindow", GetModuleHandleW(nullptr));
  if (failed) {
    printf("In this process: a device, a present or the library failed\n");
    return false;
  }
  const double base = Median(us[0]);
  out.inProcessShownUs = Median(us[1]) - base;
  out.inProcessHiddenUs = Median(us[2]) - base;
  out.inProcessGdiUs = Median(us[3]) - base;
  printf("In this process, %d alternating blocks of %d frames, drawn and presented (median us per frame):\n", rounds,
         kFrames);
  printf("  without library %8.1f   counter shown %8.1f (%+.1f)   counter hidden %8.1f (%+.1f)\n", base, Median(us[1]),
         out.inProcessShownUs, Median(us[2]), out.inProcessHiddenUs);
  // The library draws the counter into the frame when it can; the same
  // counter with GDI on the window, for comparison.
  if (gdiSwitch) {
    printf("  counter with GDI instead of in the frame %8.1f (%+.1f)\n", Median(us[3]), out.inProcessGdiUs);
  } else {
    printf("  (no GDI switch in %s: its counter is GDI's already)\n", renderer.library);
  }
  return true;
}

bool BenchRenderer(const RendererRow& renderer, int rounds, double seconds, RendererFigures& out) {
  bool failed = false;
  out.renderer = &renderer;
  printf("\n== %s (%s, %s)\n", renderer.name, renderer.option, renderer.library);
  printf("Frame period through the launcher (%.0f s per rate after %.1f s, counter shown)\n", seconds,
         kLauncherWarmupSeconds);
  printf("%6s %8s %9s %9s %9s %9s %9s %7s\n", "target", "frameMs", "mean_ms", "mean-tgt", "stdev_ms", "p99_ms",
         "max_ms", "fps");
  for (int i = 0; i < kRateCount; ++i) {
    const int rate = kRates[i];
    const Figures r = LauncherRun(renderer, rate, seconds);
    out.paced[i] = r;
    if (!r.ok) {
      printf("%6d  run failed\n", rate);
      failed = true;
      continue;
    }
    const int targetFrameMs = 1000 / rate;
    printf("%6d %8d %9.3f %+9.3f %9.3f %9.3f %9.3f %7.2f\n", rate, targetFrameMs, r.meanMs, r.meanMs - targetFrameMs,
           r.stdevMs, r.p99Ms, r.maxMs, r.fps);
  }

  printf("Pacing off: %d alternating rounds of %.0f s\n", rounds, seconds);
  std::vector<double> fps[3];
  const char* names[3] = {"without libraries", "with, counter shown", "with, counter hidden"};
  for (int round = 0; round < rounds; ++round) {
    for (Mode mode : {Mode::kWithout, Mode::kCounterShown, Mode::kCounterHidden}) {
      const Figures r = UnpacedRun(renderer, mode, seconds);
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
  printf("%-22s %10s %12s %14s\n", "median", "fps", "period_us", "hook_cost_us");
  for (int i = 0; i < 3; ++i) {
    const double f = Median(fps[i]);
    if (f <= 0) continue;
    const double period = 1e6 / f;
    if (i == 0) {
      printf("%-22s %10.1f %12.1f %14s\n", names[i], f, period, "-");
      continue;
    }
    const double cost = base > 0 ? period - 1e6 / base : NAN;
    printf("%-22s %10.1f %12.1f %14.1f\n", names[i], f, period, cost);
    (i == 1 ? out.costShownUs : out.costHiddenUs) = cost;
  }
  if (!HookCostInProcess(renderer, rounds * 3, out)) failed = true;
  return !failed;
}

// Each renderer's figures less Direct3D 9's, in milliseconds: the aim is
// that each stays within 0.1 ms.
void CompareWithD3D9(const std::vector<RendererFigures>& all) {
  const RendererFigures* d3d9 = nullptr;
  for (const RendererFigures& f : all) {
    if (std::strcmp(f.renderer->name, "D3D9") == 0) d3d9 = &f;
  }
  if (!d3d9 || all.size() < 2) return;
  printf(
      "\nLess Direct3D 9 (ms): mean and p99 at each rate; hook cost shown/hidden from whole runs, then in process\n");
  printf("%-6s %9s %9s %9s %9s %9s %9s %11s %11s %11s %11s\n", "", "mean@30", "p99@30", "mean@60", "p99@60", "mean@100",
         "p99@100", "run_shown", "run_hidden", "proc_shown", "proc_hidden");
  for (const RendererFigures& f : all) {
    if (&f == d3d9) continue;
    printf("%-8s", f.renderer->name);
    for (int i = 0; i < kRateCount; ++i) {
      if (f.paced[i].ok && d3d9->paced[i].ok) {
        printf(" %+9.3f %+9.3f", f.paced[i].meanMs - d3d9->paced[i].meanMs, f.paced[i].p99Ms - d3d9->paced[i].p99Ms);
      } else {
        printf(" %9s %9s", "-", "-");
      }
    }
    printf(" %+11.3f %+11.3f %+11.3f %+11.3f\n", (f.costShownUs - d3d9->costShownUs) / 1000,
           (f.costHiddenUs - d3d9->costHiddenUs) / 1000, (f.inProcessShownUs - d3d9->inProcessShownUs) / 1000,
           (f.inProcessHiddenUs - d3d9->inProcessHiddenUs) / 1000);
  }
}

// The counter's cost per frame in this process, each way it can be drawn:
// the aim is in-frame no dearer than GDI, and hidden within 5 us of none.
void PrintCounterCosts(const std::vector<RendererFigures>& all) {
  printf("\nCounter cost per present in this process (us over no library)\n");
  printf("%-6s %12s %12s %12s\n", "", "in_frame", "gdi", "hidden");
  for (const RendererFigures& f : all) {
    if (std::isnan(f.inProcessShownUs)) continue;
    printf("%-8s %+12.1f %+12.1f %+12.1f\n", f.renderer->name, f.inProcessShownUs, f.inProcessGdiUs,
           f.inProcessHiddenUs);
  }
}

}  // namespace

// game_bench [rounds [seconds [renderer ...]]]: renderers by their demo names
// (D3D9, OGL, D3D11, ...); default every one whose library is built.
int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 3;
  const double seconds = argc > 2 ? std::max(1.0, atof(argv[2])) : 5;
  std::vector<const RendererRow*> chosen;
  for (int i = 3; i < argc; ++i) {
    const RendererRow* found = nullptr;
    for (const RendererRow& r : kRenderers) {
      if (_stricmp(argv[i], r.name) == 0) found = &r;
    }
    if (!found) {
      std::string known;
      for (const RendererRow& r : kRenderers) known += std::string(known.empty() ? "" : ", ") + r.name;
      fprintf(stderr, "game_bench: unknown renderer %s (%s)\n", argv[i], known.c_str());
      return 2;
    }
    chosen.push_back(found);
  }
  const bool named = !chosen.empty();
  if (!named) {
    for (const RendererRow& r : kRenderers) chosen.push_back(&r);
  }
  bool failed = false;
  std::vector<RendererFigures> all;
  for (const RendererRow* renderer : chosen) {
    if (!launcher_test::FileExists(launcher_test::BinDir() + "\\" + renderer->library)) {
      printf("\n== %s: %s is not in the build output, left out\n", renderer->name, renderer->library);
      failed = failed || named;
      continue;
    }
    RendererFigures figures;
    if (!BenchRenderer(*renderer, rounds, seconds, figures)) failed = true;
    all.push_back(figures);
  }
  CompareWithD3D9(all);
  PrintCounterCosts(all);
  OverlayStepAlone();
  return failed ? 1 : 0;
}
