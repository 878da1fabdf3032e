// The OpenGL hook's per-frame cost in this process, on a context of its own:
// blocks of frames (a clear, a quad, a swap) without the hook library, then
// with it and the counter drawn into the frame, with the GDI counter, and
// with nothing due, in alternating rounds; the median of each. The GDI row
// is the same library on the same context with its attribute stack full:
// the frame text then refuses at its first check and GDI stands in, as for
// a context it cannot draw on.
#include <windows.h>
// windows.h first: gl.h needs its APIENTRY and WINGDIAPI.
#include <GL/gl.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "chain_harness.h"
#include "gl_window.h"

namespace {

constexpr const char* kLibrary = "Pacemark_OGL.dll";
constexpr int kFrames = 300, kWarmFrames = 20;

double NowUs() {
  LARGE_INTEGER frequency, counter;
  QueryPerformanceFrequency(&frequency);
  QueryPerformanceCounter(&counter);
  return static_cast<double>(counter.QuadPart) * 1e6 / static_cast<double>(frequency.QuadPart);
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n == 0 ? 0 : n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

enum class Mode { kWithout, kInFrame, kInFrameBothLines, kGdi, kGdiBothLines, kHidden, kCount };
constexpr const char* kModeNames[] = {
    "without library", "counter in the frame",      "counter and rate line in the frame",
    "GDI counter",     "GDI counter and rate line", "hidden, no rate line"};

// What a frame holds for each mode: the counter alone (the measuring window
// open, the rate line's time over), both lines, or nothing due.
void SetRecord(volatile PacingState* record, Mode mode) {
  const bool bothLines = mode == Mode::kInFrameBothLines || mode == Mode::kGdiBothLines;
  record->showFps = mode == Mode::kHidden ? 0 : 1;
  record->rateChangedAtMs = 0;
  record->clockMs = bothLines ? 0 : 5000;
  record->windowStartMs = record->clockMs;
  record->measuredFps = 1234;
}

// Fills the attribute stack, so that the frame text refuses; returns the pushes.
int FillAttribStack() {
  GLint depth = 0, most = 0;
  glGetIntegerv(GL_MAX_ATTRIB_STACK_DEPTH, &most);
  glGetIntegerv(GL_ATTRIB_STACK_DEPTH, &depth);
  int pushed = 0;
  for (; depth + pushed < most; ++pushed) glPushAttrib(GL_CURRENT_BIT);
  return pushed;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 7;
  const GlEntries gl(GetModuleHandleW(L"opengl32.dll"));
  GlWindowShape shape;
  shape.width = 400;
  shape.height = 300;
  GlWindow window(&gl, shape);
  const auto swap = reinterpret_cast<BOOL(WINAPI*)(HDC)>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"opengl32.dll"), "wglSwapBuffers")));
  GameFolder folder(kLibrary);
  if (!window.hasContext() || !swap || !folder.ok()) {
    printf("ogl_frame_bench: no context, no wglSwapBuffers or no game folder\n");
    return 1;
  }
  SetForegroundWindow(window.window());
  auto frame = [&](int i) {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
    glClearColor(0.1f, 0.2f, 0.4f + 0.1f * (i % 2), 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glBegin(GL_TRIANGLES);
    glColor3ub(200, 100, 50);
    glVertex2f(-0.8f, -0.8f);
    glVertex2f(0.8f, -0.8f);
    glVertex2f(0.0f, 0.8f);
    glEnd();
    return swap(window.dc()) != FALSE;
  };

  std::vector<double> us[static_cast<int>(Mode::kCount)];
  bool failed = false;
  for (int round = 0; round < rounds && !failed; ++round) {
    for (int m = 0; m < static_cast<int>(Mode::kCount); ++m) {
      const Mode mode = static_cast<Mode>(m);
      std::unique_ptr<HookLibrary> hook;
      if (mode != Mode::kWithout) {
        hook = std::make_unique<HookLibrary>(folder.HookPath());
        if (!hook->ok()) {
          failed = true;
          break;
        }
        hook->Command(CMD_PACING_OFF);
        SetRecord(hook->record(), mode);
      }
      const bool gdi = mode == Mode::kGdi || mode == Mode::kGdiBothLines;
      const int pushed = gdi ? FillAttribStack() : 0;
      for (int i = 0; i < kWarmFrames; ++i) frame(i);
      const double start = NowUs();
      for (int i = 0; i < kFrames; ++i) failed = !frame(i) || failed;
      us[m].push_back((NowUs() - start) / kFrames);
      for (int i = 0; i < pushed; ++i) glPopAttrib();
    }
  }
  if (failed || glGetError() != GL_NO_ERROR) {
    printf("ogl_frame_bench: a swap, the library or a GL call failed\n");
    return 1;
  }
  printf("OpenGL hook per frame in this process (%dx%d, %d alternating rounds of %d frames, median us per frame)\n",
         shape.width, shape.height, rounds, kFrames);
  const double base = Median(us[0]);
  for (int m = 0; m < static_cast<int>(Mode::kCount); ++m) {
    const double median = Median(us[m]);
    if (m == 0) {
      printf("  %-36s %8.1f\n", kModeNames[m], median);
    } else {
      printf("  %-36s %8.1f  (%+.1f)\n", kModeNames[m], median, median - base);
    }
  }
  return 0;
}
