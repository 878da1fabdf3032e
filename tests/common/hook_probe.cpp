#include "hook_probe.h"

#include <cstring>

namespace {

LRESULT CALLBACK PlainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace

CodeBytes ReadCode(const void* code) {
  CodeBytes bytes;
  std::memcpy(bytes.data(), static_cast<const BYTE*>(code) - kCodeBytesBefore, bytes.size());
  return bytes;
}

void* SlotOf(void* object, size_t slot) { return (*static_cast<void***>(object))[slot]; }

HWND CreateTestWindow(const wchar_t* className) {
  WNDCLASSW windowClass{};
  windowClass.lpfnWndProc = PlainWindowProc;
  windowClass.hInstance = GetModuleHandleW(nullptr);
  windowClass.lpszClassName = className;
  RegisterClassW(&windowClass);
  return CreateWindowExW(0, className, L"test", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 200, 150, nullptr, nullptr,
                         GetModuleHandleW(nullptr), nullptr);
}
