// The display step per frame in this process, on a window of its own: the
// step with the counter shown and with nothing to draw, the window look-ups
// a present hook makes once per presenting target, and, for comparison, the
// calls the step used to make on every frame.
#include <windows.h>
#include <d3d11.h>
#include <d3d9.h>

#include <cstdio>
#include <initializer_list>

#include "counter_api.h"
#include "d3d9_device_window.h"
#include "pacing_state.h"
#include "present_windows.h"

namespace {

constexpr int kCalls = 20000;

LRESULT CALLBACK PlainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcW(window, message, wParam, lParam);
}

double NowUs() {
  LARGE_INTEGER frequency, counter;
  QueryPerformanceFrequency(&frequency);
  QueryPerformanceCounter(&counter);
  return static_cast<double>(counter.QuadPart) * 1e6 / static_cast<double>(frequency.QuadPart);
}

// Microseconds per call of step, over calls calls (the best of three blocks).
template <typename Step>
double PerCallUs(Step step, int calls = kCalls) {
  double best = 1e30;
  for (int block = 0; block < 3; ++block) {
    const double start = NowUs();
    for (int i = 0; i < calls; ++i) step();
    const double us = (NowUs() - start) / calls;
    if (us < best) best = us;
  }
  return best;
}

void Print(const char* what, double us) { printf("  %-58s %8.3f us\n", what, us); }

HWND MakeWindow() {
  WNDCLASSW windowClass{};
  windowClass.lpfnWndProc = PlainWindowProc;
  windowClass.hInstance = GetModuleHandleW(nullptr);
  windowClass.lpszClassName = L"OverlayBenchWindow";
  RegisterClassW(&windowClass);
  return CreateWindowExW(0, L"OverlayBenchWindow", L"bench", WS_POPUP | WS_VISIBLE, 0, 0, 400, 300, nullptr, nullptr,
                         GetModuleHandleW(nullptr), nullptr);
}

HWND ChainWindow(void* target) {
  DXGI_SWAP_CHAIN_DESC desc{};
  return SUCCEEDED(static_cast<IDXGISwapChain*>(target)->GetDesc(&desc)) ? desc.OutputWindow : nullptr;
}

// The GDI work the step did on every frame with nothing to draw: the
// window's context, the font and colours set and put back, the context released.
void EmptyGdiBracket(HWND window, HFONT font) {
  HDC context = GetDC(window);
  const COLORREF colour = GetTextColor(context);
  const int mode = GetBkMode(context);
  HGDIOBJ saved = SelectObject(context, font);
  SetTextColor(context, kCounterColour);
  SetBkMode(context, TRANSPARENT);
  SelectObject(context, saved);
  SetBkMode(context, mode);
  SetTextColor(context, colour);
  ReleaseDC(window, context);
}

}  // namespace

int main() {
  HWND window = MakeWindow();
  SetForegroundWindow(window);
  MSG message;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);

  printf("Display step on an own window (UpdateOverlay(window), %d calls, best of 3 blocks)\n", kCalls);
  PacingState state(kDefaultFrameRate);
  state.clockMs = 5000;  // rate line over, measuring window open
  state.windowStartMs = 4500;
  state.rateChangedAtMs = 0;
  state.showFps = 1;
  Print("counter shown", PerCallUs(
                             [&] {
                               state.UpdateOverlay(window);
                               state.framesInWindow = 0;
                             },
                             3000));
  state.showFps = 0;
  Print("counter hidden, no rate line: no GDI call", PerCallUs([&] {
          state.UpdateOverlay(window);
          state.framesInWindow = 0;
        }));
  Print("  of which the hotkeys (six GetAsyncKeyState)", PerCallUs([] {
          for (int key : {VK_F10, VK_F10, VK_F11, VK_F11, VK_F12, VK_F12}) GetAsyncKeyState(key);
        }));
  const HFONT font = state.ProcessFont();
  Print("  saved: the empty GDI bracket each such frame made before",
        PerCallUs([&] { EmptyGdiBracket(window, font); }));

  printf("\nThe window of a frame\n");
  PresentWindows windows;
  HWND device = window;
  auto deviceWindow = [](void* target) { return *static_cast<HWND*>(target); };
  windows.Find(&device, nullptr, deviceWindow);
  Print("presentWindows.Find, target seen before (every frame)",
        PerCallUs([&] { windows.Find(&device, nullptr, deviceWindow); }));
  HWND other = window;
  Print("presentWindows.Find, two targets in turn", PerCallUs([&] {
                                                      windows.Find(&device, nullptr, deviceWindow);
                                                      windows.Find(&other, nullptr, deviceWindow);
                                                    }) / 2);
  HDC dc = GetDC(window);
  Print("WindowFromDC (OpenGL, every frame)", PerCallUs([&] { WindowFromDC(dc); }));
  ReleaseDC(window, dc);
  Print("IsOwnWindow (once per target)", PerCallUs([&] { IsOwnWindow(window); }));

  if (IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION)) {
    D3DPRESENT_PARAMETERS parameters{};
    parameters.Windowed = TRUE;
    parameters.SwapEffect = D3DSWAPEFFECT_DISCARD;
    parameters.hDeviceWindow = window;
    IDirect3DDevice9* d3dDevice = nullptr;
    if (SUCCEEDED(d3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, window, D3DCREATE_SOFTWARE_VERTEXPROCESSING,
                                    &parameters, &d3dDevice))) {
      Print("Direct3D 9 device window look-up (once per target)", PerCallUs([&] { D3D9DeviceWindow(d3dDevice); }));
      d3dDevice->Release();
    }
    d3d->Release();
  }
  DXGI_SWAP_CHAIN_DESC desc{};
  desc.BufferDesc.Width = 400;
  desc.BufferDesc.Height = 300;
  desc.BufferDesc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
  desc.SampleDesc.Count = 1;
  desc.BufferUsage = DXGI_USAGE_RENDER_TARGET_OUTPUT;
  desc.BufferCount = 1;
  desc.OutputWindow = window;
  desc.Windowed = TRUE;
  IDXGISwapChain* chain = nullptr;
  ID3D11Device* d3d11 = nullptr;
  if (SUCCEEDED(D3D11CreateDeviceAndSwapChain(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, nullptr, 0,
                                              D3D11_SDK_VERSION, &desc, &chain, &d3d11, nullptr, nullptr))) {
    Print("DXGI swap chain GetDesc (once per target)", PerCallUs([&] { ChainWindow(chain); }));
    chain->Release();
    d3d11->Release();
  }

  printf("\nWhat the step called on every frame before\n");
  Print("GetForegroundWindow (each frame while no window was kept)", PerCallUs([] { GetForegroundWindow(); }));
  Print("IsOwnWindow of the kept window (each frame)", PerCallUs([&] { IsOwnWindow(window); }));
  DestroyWindow(window);
  return 0;
}
