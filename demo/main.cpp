// The demo game: one or two windows, each with its own Direct3D 9 device,
// a colour that drifts and a box that sweeps across, presented as fast as
// the machine allows (or as the hook library lets it). It measures its own
// frame periods and writes them, with what it saw of the counter, to a report.
#include <d3d9.h>
#include <windows.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "demo_settings.h"
#include "frame_stats.h"
#include "green_counter.h"

namespace {

constexpr int kClientWidth = 400;
constexpr int kClientHeight = 300;
constexpr int kMaxDevices = 2;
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

double NowMs() {
  static const double frequency = [] {
    LARGE_INTEGER f{};
    QueryPerformanceFrequency(&f);
    return static_cast<double>(f.QuadPart);
  }();
  LARGE_INTEGER c{};
  QueryPerformanceCounter(&c);
  return static_cast<double>(c.QuadPart) * 1000.0 / frequency;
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

IDirect3DDevice9* CreateGameDevice(IDirect3D9* d3d, HWND window, HRESULT& result) {
  D3DPRESENT_PARAMETERS parameters{};
  parameters.Windowed = TRUE;
  parameters.SwapEffect = D3DSWAPEFFECT_DISCARD;
  parameters.BackBufferFormat = D3DFMT_UNKNOWN;
  parameters.hDeviceWindow = window;
  parameters.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
  IDirect3DDevice9* device = nullptr;
  result = d3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, window, D3DCREATE_SOFTWARE_VERTEXPROCESSING,
                             &parameters, &device);
  return SUCCEEDED(result) ? device : nullptr;
}

// A device creation that fails: an adapter number past the last adapter.
HRESULT FailingCreateDevice(IDirect3D9* d3d, HWND window) {
  D3DPRESENT_PARAMETERS parameters{};
  parameters.Windowed = TRUE;
  parameters.SwapEffect = D3DSWAPEFFECT_DISCARD;
  parameters.hDeviceWindow = window;
  IDirect3DDevice9* device = nullptr;
  const HRESULT result = d3d->CreateDevice(d3d->GetAdapterCount() + 7, D3DDEVTYPE_HAL, window,
                                           D3DCREATE_SOFTWARE_VERTEXPROCESSING, &parameters, &device);
  if (SUCCEEDED(result) && device) device->Release();
  return result;
}

// Dark drifting background and an orange box sweeping left and right; no
// colour comes near the counter's green.
void RenderScene(IDirect3DDevice9* device, double timeMs, int index) {
  const double phase = timeMs / 1000.0 + index;
  const int blue = 90 + static_cast<int>(50 * std::sin(phase * 2.1));
  const int red = 40 + static_cast<int>(25 * std::sin(phase * 1.3));
  device->Clear(0, nullptr, D3DCLEAR_TARGET, D3DCOLOR_XRGB(red, 30, blue), 1.0f, 0);
  const double sweep = 0.5 + 0.5 * std::sin(phase * 3.0);
  const LONG left = static_cast<LONG>(sweep * (kClientWidth - 80));
  D3DRECT box = {left, 150, left + 80, 230};
  device->Clear(1, &box, D3DCLEAR_TARGET, D3DCOLOR_XRGB(255, 140, 0), 1.0f, 0);
  device->BeginScene();
  device->EndScene();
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

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  // Taken first: were the libraries brought in before the game's own code ran?
  const bool latchkitLoaded = ModuleLoaded(L"Latchkit.dll");
  const bool hookLoaded = ModuleLoaded(L"Pacemark_D3D9.dll");
  char cwd[MAX_PATH] = "";
  GetCurrentDirectoryA(sizeof cwd, cwd);

  DemoSettings settings;
  std::string error;
  if (!ReadDemoSettings([](const char* name) -> const char* { return getenv(name); }, settings, error)) {
    // The report may be the only place a test looks.
    const char* reportPath = getenv("PACEMARK_DEMO_REPORT");
    if (reportPath) WriteReport(reportPath, "error=" + error + "\n");
    return kExitBadSettings;
  }

  WNDCLASSEXW windowClass{};
  windowClass.cbSize = sizeof windowClass;
  windowClass.lpfnWndProc = WindowProc;
  windowClass.hInstance = GetModuleHandleW(nullptr);
  windowClass.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
  windowClass.lpszClassName = kWindowClass;
  RegisterClassExW(&windowClass);

  HWND windows[kMaxDevices] = {};
  for (int i = 0; i < settings.devices; ++i) {
    windows[i] = CreateGameWindow(i);
    ShowWindow(windows[i], SW_SHOW);
    UpdateWindow(windows[i]);
  }
  // In front, with the keyboard focus, so that hotkeys sent to it arrive.
  SetForegroundWindow(windows[0]);
  SetFocus(windows[0]);

  std::string report;
  IDirect3D9* first = Direct3DCreate9(D3D_SDK_VERSION);
  IDirect3D9* second = settings.createTwice ? Direct3DCreate9(D3D_SDK_VERSION) : nullptr;
  IDirect3DDevice9* devices[kMaxDevices] = {};
  HRESULT failedResult = S_OK;
  HRESULT createResult = S_OK;
  if (first && (!settings.createTwice || second)) {
    if (settings.failFirstDevice) failedResult = FailingCreateDevice(first, windows[0]);
    for (int i = 0; i < settings.devices; ++i) {
      // With two objects the last device comes from the second, so both go through CreateDevice.
      IDirect3D9* owner = settings.createTwice && i == settings.devices - 1 ? second : first;
      devices[i] = CreateGameDevice(owner, windows[i], createResult);
      if (!devices[i]) break;
    }
  }
  bool haveDevices = true;
  for (int i = 0; i < settings.devices; ++i) haveDevices = haveDevices && devices[i];

  std::vector<FrameRecord> frames;
  frames.reserve(16384);
  int framesPerDevice[kMaxDevices] = {};
  int presentFailures = 0;
  const double startMs = NowMs();
  double firstPresentMs = -1;
  GreenCounter greenCounter;

  while (haveDevices && !closeRequested && NowMs() - startMs < settings.seconds * 1000.0) {
    for (int i = 0; i < settings.devices && !closeRequested; ++i) {
      MSG message;
      while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
      }
      BusyWait(settings.workMs);
      RenderScene(devices[i], NowMs() - startMs, i);
      if (FAILED(devices[i]->Present(nullptr, nullptr, nullptr, nullptr))) ++presentFailures;
      FrameRecord record{NowMs(), {}};
      if (settings.countPixels) record.green = greenCounter.Count(windows[i]);
      if (firstPresentMs < 0) firstPresentMs = record.endMs;
      frames.push_back(record);
      ++framesPerDevice[i];
    }
  }
  const double endMs = frames.empty() ? NowMs() : frames.back().endMs;

  std::vector<double> periods;
  periods.reserve(frames.size());
  GreenCount greenMax, greenTailMax, greenFrames;
  int lastGreenFrame = -1;
  for (size_t i = 0; i < frames.size(); ++i) {
    const GreenCount& g = frames[i].green;
    greenFrames.counterLine += g.counterLine > 0;
    greenFrames.rateLine += g.rateLine > 0;
    if (g.counterLine > 0 || g.rateLine > 0) lastGreenFrame = static_cast<int>(i);
    greenMax.counterLine = std::max(greenMax.counterLine, g.counterLine);
    greenMax.rateLine = std::max(greenMax.rateLine, g.rateLine);
    if (endMs - frames[i].endMs < kTailMs) {
      greenTailMax.counterLine = std::max(greenTailMax.counterLine, g.counterLine);
      greenTailMax.rateLine = std::max(greenTailMax.rateLine, g.rateLine);
    }
    // A period counts once its frame began after the warm-up.
    if (i > 0 && frames[i - 1].endMs - firstPresentMs >= settings.warmupSeconds * 1000.0) {
      periods.push_back(frames[i].endMs - frames[i - 1].endMs);
    }
  }
  const FrameStats stats = ComputeFrameStats(periods);

  Append(report, "frames", "%d", stats.frames);
  Append(report, "seconds", "%.3f", stats.seconds);
  Append(report, "fps", "%.3f", stats.fps);
  Append(report, "mean_ms", "%.4f", stats.meanMs);
  Append(report, "stdev_ms", "%.4f", stats.stdevMs);
  Append(report, "p99_ms", "%.4f", stats.p99Ms);
  Append(report, "max_ms", "%.4f", stats.maxMs);
  Append(report, "total_frames", "%d", static_cast<int>(frames.size()));
  Append(report, "frames_device0", "%d", framesPerDevice[0]);
  Append(report, "frames_device1", "%d", framesPerDevice[1]);
  Append(report, "present_failures", "%d", presentFailures);
  Append(report, "devices_created", "%d", haveDevices ? 1 : 0);
  Append(report, "create_device_hr", "0x%08lx", static_cast<unsigned long>(createResult));
  Append(report, "failed_device_hr", "0x%08lx", static_cast<unsigned long>(failedResult));
  Append(report, "closed", "%d", closeRequested ? 1 : 0);
  Append(report, "cwd", "%s", cwd);
  Append(report, "latchkit_loaded", "%d", latchkitLoaded ? 1 : 0);
  Append(report, "hook_loaded", "%d", hookLoaded ? 1 : 0);
  Append(report, "green_max", "%d", greenMax.counterLine);
  Append(report, "green_tail_max", "%d", greenTailMax.counterLine);
  Append(report, "rate_green_max", "%d", greenMax.rateLine);
  Append(report, "rate_green_tail_max", "%d", greenTailMax.rateLine);
  Append(report, "green_frames", "%d", greenFrames.counterLine);
  Append(report, "rate_green_frames", "%d", greenFrames.rateLine);
  Append(report, "last_green_frame", "%d", lastGreenFrame);

  for (IDirect3DDevice9* device : devices) {
    if (device) device->Release();
  }
  if (second) second->Release();
  if (first) first->Release();
  WriteReport(settings.reportPath, report);
  for (HWND window : windows) {
    if (window) DestroyWindow(window);
  }
  return haveDevices ? static_cast<int>(settings.exitCode) : static_cast<int>(kExitNoDevice);
}
