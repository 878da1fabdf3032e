// Another program in front: a window of its own process that takes the
// foreground, signals the event named on its command line and stays until
// it is closed (or two minutes pass).
#include <windows.h>

namespace {

LRESULT CALLBACK HolderProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_CLOSE) {
    PostQuitMessage(0);
    return 0;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR commandLine, int) {
  WNDCLASSW windowClass{};
  windowClass.lpfnWndProc = HolderProc;
  windowClass.hInstance = instance;
  windowClass.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
  windowClass.lpszClassName = L"PacemarkForegroundHolder";
  RegisterClassW(&windowClass);
  HWND window = CreateWindowExW(0, L"PacemarkForegroundHolder", L"holder", WS_POPUP | WS_VISIBLE, 700, 500, 300, 200,
                                nullptr, nullptr, instance, nullptr);
  if (!window) return 1;
  SetForegroundWindow(window);
  SetFocus(window);
  HANDLE ready = OpenEventA(EVENT_MODIFY_STATE, FALSE, commandLine);
  if (ready) {
    SetEvent(ready);
    CloseHandle(ready);
  }
  SetTimer(window, 1, 120000, nullptr);
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    if (message.message == WM_TIMER) break;
    DispatchMessageW(&message);
  }
  DestroyWindow(window);
  return 0;
}
