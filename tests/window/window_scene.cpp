#include "window_scene.h"

#include <cstdio>
#include <string>

#include "test_support.h"

namespace {

constexpr int kRegionWidth = 360, kRegionHeight = 110;

LRESULT CALLBACK SceneProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcW(window, message, wParam, lParam);
}

struct HolderSearch {
  DWORD process;
  HWND window;
};

BOOL CALLBACK FindHolderWindow(HWND window, LPARAM context) {
  auto* search = reinterpret_cast<HolderSearch*>(context);
  DWORD process = 0;
  GetWindowThreadProcessId(window, &process);
  if (process != search->process || !IsWindowVisible(window)) return TRUE;
  search->window = window;
  return FALSE;
}

}  // namespace

ForegroundHolder::ForegroundHolder() {
  char eventName[64];
  snprintf(eventName, sizeof eventName, "PacemarkHolderReady%lu", GetCurrentProcessId());
  HANDLE ready = CreateEventA(nullptr, TRUE, FALSE, eventName);
  std::string commandLine = "foreground_holder.exe " + std::string(eventName);
  const std::string program = BuiltFile("foreground_holder.exe");
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  if (!CreateProcessA(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                      &process_)) {
    CloseHandle(ready);
    return;
  }
  const bool signalled = WaitForSingleObject(ready, 30000) == WAIT_OBJECT_0;
  CloseHandle(ready);
  if (!signalled) return;
  HolderSearch search{process_.dwProcessId, nullptr};
  EnumWindows(FindHolderWindow, reinterpret_cast<LPARAM>(&search));
  window_ = search.window;
  // In front before the first frame, or the test proves nothing.
  for (int i = 0; i < 200 && window_ && !InFront(); ++i) Sleep(10);
  if (!InFront()) window_ = nullptr;
}

ForegroundHolder::~ForegroundHolder() {
  if (!process_.hProcess) return;
  if (window_) PostMessageW(window_, WM_CLOSE, 0, 0);
  if (WaitForSingleObject(process_.hProcess, 10000) != WAIT_OBJECT_0) TerminateProcess(process_.hProcess, 1);
  CloseHandle(process_.hThread);
  CloseHandle(process_.hProcess);
}

HWND MakeSceneWindow(int index, UINT classStyle) {
  const wchar_t* className = classStyle ? L"PacemarkSceneOwnDc" : L"PacemarkScene";
  WNDCLASSW windowClass{};
  windowClass.style = classStyle;
  windowClass.lpfnWndProc = SceneProc;
  windowClass.hInstance = GetModuleHandleW(nullptr);
  windowClass.lpszClassName = className;
  RegisterClassW(&windowClass);
  // Popups: the client area is the whole window, and no frame to activate.
  HWND window = CreateWindowExW(WS_EX_NOACTIVATE, className, L"scene", WS_POPUP, index * (kSceneWidth + 10), 0,
                                kSceneWidth, kSceneHeight, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
  if (window) ShowWindow(window, SW_SHOWNOACTIVATE);
  return window;
}

// Green pixels of the counter's region at (x, y) of source, with one BitBlt.
int RegionGreen(HDC source, int x, int y) {
  HDC memory = CreateCompatibleDC(source);
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = kRegionWidth;
  info.bmiHeader.biHeight = -kRegionHeight;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ previous = SelectObject(memory, bitmap);
  const BOOL copied = BitBlt(memory, 0, 0, kRegionWidth, kRegionHeight, source, x, y, SRCCOPY);
  GdiFlush();
  int green = copied ? 0 : -1;
  const auto* pixels = static_cast<const DWORD*>(bits);
  for (int i = 0; copied && i < kRegionWidth * kRegionHeight; ++i) {
    const DWORD p = pixels[i];
    green += ((p >> 8) & 0xFF) >= 160 && ((p >> 16) & 0xFF) <= 96 && (p & 0xFF) <= 96;
  }
  SelectObject(memory, previous);
  DeleteObject(bitmap);
  DeleteDC(memory);
  return green;
}

int WindowGreen(HWND window) {
  HDC windowDc = GetDC(window);
  if (!windowDc) return -1;
  const int green = RegionGreen(windowDc, 0, 0);
  ReleaseDC(window, windowDc);
  return green;
}

int ScreenGreen(HWND window) {
  POINT origin{0, 0};
  ClientToScreen(window, &origin);
  HDC screen = GetDC(nullptr);
  const int green = RegionGreen(screen, origin.x, origin.y);
  ReleaseDC(nullptr, screen);
  return green;
}

void Blacken(HWND window) {
  HDC dc = GetDC(window);
  RECT client{};
  GetClientRect(window, &client);
  FillRect(dc, &client, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
  GdiFlush();
  ReleaseDC(window, dc);
}

TurnResult PresentInTurn(const std::vector<HWND>& windows, const std::vector<int>& order,
                         const std::function<bool(int)>& present, const ForegroundHolder& holder,
                         volatile PacingState* record, int writeFrom, int writeTo) {
  TurnResult result;
  for (int round = 0; round < 2; ++round) {
    for (size_t w = 0; w < windows.size(); ++w) present(static_cast<int>(w));
  }
  for (size_t i = 0; i < order.size(); ++i) {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
    for (HWND window : windows) Blacken(window);
    const int frame = static_cast<int>(i);
    if (frame >= writeFrom && frame < writeTo) record->overlayWindow = holder.window();
    result.holderNotInFront += !holder.InFront();
    result.failedPresents += !present(order[i]);
    result.holderNotInFront += !holder.InFront();
    ++result.frames;
    for (size_t w = 0; w < windows.size(); ++w) {
      const bool shown = WindowGreen(windows[w]) > 50;
      if (static_cast<int>(w) == order[i]) {
        result.counterOnPresented += shown;
      } else {
        result.counterElsewhere += shown;
      }
    }
  }
  return result;
}

std::vector<int> Alternating(int frames, int windows) {
  std::vector<int> order;
  for (int i = 0; i < frames; ++i) order.push_back(i % windows);
  return order;
}
