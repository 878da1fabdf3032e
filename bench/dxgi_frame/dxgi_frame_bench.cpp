// Per-frame cost of Pacemark_D3D10's present hook with pacing off, Direct3D
// 11, 320x240 buffers on a 640x480 window: median time of a Present with the library minus without it.
// Rows: counter drawn into the frame; counter by GDI (the chain's buffers
// are not render targets, so the frame text falls back); hidden (counter off,
// rate line over). Figures only, no pass or fail.
#include <windows.h>
#include <d3d11.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include "chain_harness.h"

namespace {

constexpr int kWarmUp = 50, kFrames = 600;

LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcW(window, message, wParam, lParam);
}

HWND MakeWindow() {
  WNDCLASSW windowClass{};
  windowClass.lpfnWndProc = WindowProc;
  windowClass.hInstance = GetModuleHandleW(nullptr);
  windowClass.lpszClassName = L"DxgiFrameBench";
  RegisterClassW(&windowClass);
  return CreateWindowExW(0, L"DxgiFrameBench", L"bench", WS_POPUP | WS_VISIBLE, 0, 0, 640, 480, nullptr, nullptr,
                         GetModuleHandleW(nullptr), nullptr);
}

// Median microseconds per Present on a fresh device and chain.
double MedianPresentUs(HWND window, bool renderTarget, DXGI_SWAP_EFFECT effect = DXGI_SWAP_EFFECT_DISCARD) {
  DXGI_SWAP_CHAIN_DESC desc{};
  desc.BufferDesc.Width = 320;
  desc.BufferDesc.Height = 240;
  desc.BufferDesc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
  desc.SampleDesc.Count = 1;
  desc.BufferUsage = renderTarget ? DXGI_USAGE_RENDER_TARGET_OUTPUT : DXGI_USAGE_SHADER_INPUT;
  desc.BufferCount = 1;
  desc.OutputWindow = window;
  desc.Windowed = TRUE;
  desc.SwapEffect = effect;
  IDXGISwapChain* chain = nullptr;
  ID3D11Device* device = nullptr;
  ID3D11DeviceContext* context = nullptr;
  if (FAILED(D3D11CreateDeviceAndSwapChain(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, nullptr, 0, D3D11_SDK_VERSION,
                                           &desc, &chain, &device, nullptr, &context))) {
    return -1;
  }
  LARGE_INTEGER frequency, start, end;
  QueryPerformanceFrequency(&frequency);
  for (int i = 0; i < kWarmUp; ++i) chain->Present(0, 0);
  std::vector<double> times;
  for (int i = 0; i < kFrames; ++i) {
    QueryPerformanceCounter(&start);
    chain->Present(0, 0);
    QueryPerformanceCounter(&end);
    times.push_back(1e6 * static_cast<double>(end.QuadPart - start.QuadPart) / static_cast<double>(frequency.QuadPart));
  }
  std::nth_element(times.begin(), times.begin() + kFrames / 2, times.end());
  context->Release();
  chain->Release();
  device->Release();
  return times[kFrames / 2];
}

}  // namespace

int main() {
  HWND window = MakeWindow();
  // Loaded now, so that the library's hooks see every creation below.
  LoadLibraryW(L"d3d11.dll");
  const double bare = MedianPresentUs(window, true);
  const double bareNoTarget = MedianPresentUs(window, false);
  const double bareSequential = MedianPresentUs(window, true, DXGI_SWAP_EFFECT_SEQUENTIAL);
  GameFolder folder("Pacemark_D3D10.dll");
  auto hook = std::make_unique<HookLibrary>(folder.HookPath());
  if (!folder.ok() || !hook->ok()) {
    fprintf(stderr, "dxgi_frame_bench: the hook library did not load\n");
    return 1;
  }
  hook->Command(CMD_PACING_OFF);
  hook->Command(CMD_DISPLAY_ON);
  const double inFrame = MedianPresentUs(window, true);
  const double inFrameSequential = MedianPresentUs(window, true, DXGI_SWAP_EFFECT_SEQUENTIAL);
  const double gdi = MedianPresentUs(window, false);
  hook->Command(CMD_DISPLAY_OFF);
  hook->record()->rateChangedAtMs = hook->record()->clockMs - 10 * kRateLineMs;
  const double hidden = MedianPresentUs(window, true);
  printf("DXGI (Direct3D 11, 320x240 on 640x480), median per frame, pacing off, %d frames each\n", kFrames);
  printf("  Present without the library: %8.1f us (buffers not render targets: %.1f us)\n", bare, bareNoTarget);
  printf("  counter in the frame:        %8.1f us  (+%.1f)\n", inFrame, inFrame - bare);
  printf("  counter by GDI:              %8.1f us  (+%.1f)\n", gdi, gdi - bareNoTarget);
  printf("  hidden:                      %8.1f us  (+%.1f)\n", hidden, hidden - bare);
  printf("  sequential swap, without:    %8.1f us\n", bareSequential);
  printf("  sequential, counter, kept:   %8.1f us  (+%.1f; keeping the pixels: %+.1f)\n", inFrameSequential,
         inFrameSequential - bareSequential, (inFrameSequential - bareSequential) - (inFrame - bare));
  DestroyWindow(window);
  return 0;
}
