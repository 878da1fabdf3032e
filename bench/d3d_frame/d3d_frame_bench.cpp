// The Direct3D 9 and 8 frame text's per-frame cost in this process: a clear
// and a present on a discard swap (the text drawn) and on a copy swap (the
// text drawn, and the pixels under it kept and put back after the present),
// each without the hook library and then with it, the counter shown; the
// median of the rounds' medians.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include "chain_harness.h"
#include "d3d_frame_game.h"
#include "hook_probe.h"

namespace {

constexpr int kRounds = 5, kWarmUp = 30, kFrames = 300;

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

// Median microseconds of a clear and a present, over kFrames on device.
double MedianFrameUs(const D3DFrameGame& game, void* device) {
  LARGE_INTEGER frequency, start, end;
  QueryPerformanceFrequency(&frequency);
  for (int i = 0; i < kWarmUp; ++i) {
    game.clear(device, 0x20305A);
    game.renderer->present(device);
  }
  std::vector<double> times;
  for (int i = 0; i < kFrames; ++i) {
    QueryPerformanceCounter(&start);
    game.clear(device, 0x20305A);
    game.renderer->present(device);
    QueryPerformanceCounter(&end);
    times.push_back(1e6 * static_cast<double>(end.QuadPart - start.QuadPart) / static_cast<double>(frequency.QuadPart));
  }
  return Median(times);
}

// kRounds rounds, each on a fresh device of each kind made from a fresh
// Direct3D object (the library's hooks reach only objects made after it
// loaded): the medians of discard and copy appended. False when a device
// cannot be made.
bool Rounds(const D3DFrameGame& game, HMODULE api, HWND window, std::vector<double>* discard,
            std::vector<double>* copy) {
  const D3DRenderer& r = *game.renderer;
  void* object = r.createObject(reinterpret_cast<void*>(GetProcAddress(api, r.createExport)));
  if (!object) return false;
  bool made = true;
  for (int round = 0; round < kRounds && made; ++round) {
    void* discarding = r.createDevice(object, window);
    void* copying = game.createDevice(object, window);
    made = discarding && copying;
    if (made) {
      discard->push_back(MedianFrameUs(game, discarding));
      copy->push_back(MedianFrameUs(game, copying));
    }
    if (discarding) ReleaseObject(discarding);
    if (copying) ReleaseObject(copying);
  }
  ReleaseObject(object);
  return made;
}

}  // namespace

int main() {
  HWND window = CreateTestWindow(L"D3DFrameBench");
  printf("Direct3D 9 and 8 frame text, clear and present per frame, median of %d rounds of %d frames, pacing off\n",
         kRounds, kFrames);
  for (const D3DFrameGame* game : {&kD3D9FrameGame, &kD3D8FrameGame}) {
    const D3DRenderer& r = *game->renderer;
    HMODULE api = LoadLibraryW(r.module);
    std::vector<double> discardWithout, copyWithout, discardWith, copyWith;
    if (!api || !Rounds(*game, api, window, &discardWithout, &copyWithout)) {
      fprintf(stderr, "d3d_frame_bench: no %s device\n", r.name);
      return 1;
    }
    GameFolder folder(r.library);
    auto hook = std::make_unique<HookLibrary>(folder.HookPath());
    if (!folder.ok() || !hook->ok()) {
      fprintf(stderr, "d3d_frame_bench: %s did not load\n", r.library);
      return 1;
    }
    hook->Command(CMD_PACING_OFF);
    hook->record()->clockMs = 5000;
    hook->Command(CMD_DISPLAY_ON);
    if (!Rounds(*game, api, window, &discardWith, &copyWith)) {
      fprintf(stderr, "d3d_frame_bench: no %s device with the library\n", r.name);
      return 1;
    }
    const double dw = Median(discardWithout), cw = Median(copyWithout), d = Median(discardWith), c = Median(copyWith);
    printf("%s (%s)\n", r.name, r.library);
    printf("  discard swap without the library: %8.1f us\n", dw);
    printf("  discard swap, counter drawn:      %8.1f us  (+%.1f)\n", d, d - dw);
    printf("  copy swap without the library:    %8.1f us\n", cw);
    printf("  copy swap, counter drawn, kept:   %8.1f us  (+%.1f; keeping the pixels: %+.1f)\n", c, c - cw,
           (c - cw) - (d - dw));
  }
  DestroyWindow(window);
  return 0;
}
