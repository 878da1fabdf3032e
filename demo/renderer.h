// One graphics API behind the demo game's loop, and behind the game
// benchmark's own presents: a device (context, swap chain) per window, the
// scene drawn and presented. Each API's renderer lives in its own file; all
// but Direct3D 9 load their API at run time, so that a run with one API does
// not bring in the others.
#pragma once

#include <windows.h>

#include <cmath>
#include <memory>

#include "demo_settings.h"
#include "green_counter.h"

constexpr int kClientWidth = 400;
constexpr int kClientHeight = 300;
constexpr int kMaxDevices = 2;

// What a renderer did besides drawing, for the report.
struct RendererReport {
  HRESULT createResult = S_OK;  // the last device (context, swap chain) creation
  HRESULT failedResult = S_OK;  // the creation that was meant to fail
  int resets = 0;               // device Resets made
  int resetFailures = 0;        // of them, the ones that failed
  int resizesDone = 0;          // windows resized whose ResizeBuffers succeeded
  int recreatesDone = 0;        // swap chains released and made again successfully
  int changeFailures = 0;       // ResizeBuffers or swap chain re-creations that failed
  int outOfDate = 0;            // Vulkan swap chains made again because they were out of date or suboptimal
};

// The scene of one window at one moment: a dark drifting background and an
// orange box sweeping left and right. No colour comes near the counter's green.
struct Scene {
  int red, green, blue;  // background
  int boxLeft;           // the box is kBoxSize square, kBoxTop from the top
  static constexpr int kBoxSize = 80;
  static constexpr int kBoxTop = 150;
  static constexpr int kBoxRed = 255, kBoxGreen = 140, kBoxBlue = 0;
};

// The scene of window index at timeMs, for a back buffer width pixels wide.
inline Scene ComputeScene(double timeMs, int index, int width) {
  const double phase = timeMs / 1000.0 + index;
  Scene scene;
  scene.blue = 90 + static_cast<int>(50 * std::sin(phase * 2.1));
  scene.red = 40 + static_cast<int>(25 * std::sin(phase * 1.3));
  scene.green = 30;
  const double sweep = 0.5 + 0.5 * std::sin(phase * 3.0);
  scene.boxLeft = static_cast<int>(sweep * (width - Scene::kBoxSize));
  return scene;
}

class Renderer {
 public:
  virtual ~Renderer() = default;
  // Class style the game's windows need (OpenGL wants its own DC per window).
  virtual UINT WindowClassStyle() const { return 0; }
  // Makes a device for each of count windows (after the deliberate failure, when asked);
  // false when any could not be made, with the reason in Report().createResult.
  virtual bool Create(const HWND* windows, int count) = 0;
  // Draws window index's scene at timeMs and presents it; frame counts that window's
  // frames from 0 (for the "at frame" settings). False when the present failed.
  virtual bool DrawAndPresent(int index, double timeMs, int frame) = 0;
  // What the renderer did besides drawing.
  const RendererReport& Report() const { return report_; }
  // Counts the counter's green in window index's frame just presented, for a
  // renderer whose frames the window's GDI surface does not show under wine;
  // false for the others, whose window is read instead.
  virtual bool CountPresentedGreen(int /*index*/, GreenCount& /*count*/) { return false; }

 protected:
  RendererReport report_;
};

// The renderer settings.renderer names, configured by settings; never null.
std::unique_ptr<Renderer> MakeRenderer(const DemoSettings& settings);

// One factory per demo renderer of the build's list (MakeD3D9Renderer, MakeOGLRenderer, ...),
// each in its API's file.
#define PACEMARK_DEMO_FACTORY(Name, optionKey, displayName, libraryFile) \
  std::unique_ptr<Renderer> Make##Name##Renderer(const DemoSettings& settings);
PACEMARK_DEMO_RENDERERS(PACEMARK_DEMO_FACTORY)
#undef PACEMARK_DEMO_FACTORY

// A window's client area resized to width x height, its frame adjusted to fit.
void ResizeClientArea(HWND window, int width, int height);

// module's export name as a Function pointer; null when module is null or lacks it.
template <typename Function>
Function FindExport(HMODULE module, const char* name) {
  // Through void*: FARPROC's type says nothing of the real signature.
  return module ? reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, name))) : nullptr;
}

// The HRESULT of GetLastError (E_FAIL when it holds no error).
inline HRESULT LastErrorResult() {
  const DWORD error = GetLastError();
  return error ? HRESULT_FROM_WIN32(error) : E_FAIL;
}
