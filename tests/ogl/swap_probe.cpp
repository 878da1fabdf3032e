// Which buffer-swap entry points reach which on this system: each of
// opengl32's wglSwapBuffers and wglSwapLayerBuffers and gdi32's SwapBuffers
// is hooked with a counter, then each is called for a number of frames on a
// window that renders with OpenGL. Prints the calls each entry saw per frame.
// A measuring tool, not a test: the answer is the platform's, not ours.
#include <windows.h>
// windows.h first: gl.h needs its APIENTRY and WINGDIAPI.
#include <GL/gl.h>

#include <cstdio>

#include "latchkit.h"

namespace {

using SwapFn = BOOL(WINAPI*)(HDC);
using SwapLayerFn = BOOL(WINAPI*)(HDC, UINT);

SwapFn realWglSwapBuffers = nullptr;
SwapLayerFn realWglSwapLayerBuffers = nullptr;
SwapFn realSwapBuffers = nullptr;
int calls[3] = {};

BOOL WINAPI CountedWglSwapBuffers(HDC dc) {
  ++calls[0];
  return realWglSwapBuffers(dc);
}
BOOL WINAPI CountedWglSwapLayerBuffers(HDC dc, UINT planes) {
  ++calls[1];
  return realWglSwapLayerBuffers(dc, planes);
}
BOOL WINAPI CountedSwapBuffers(HDC dc) {
  ++calls[2];
  return realSwapBuffers(dc);
}

LRESULT CALLBACK PlainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace

int main() {
  HMODULE opengl32 = LoadLibraryW(L"opengl32.dll");
  HMODULE gdi32 = GetModuleHandleW(L"gdi32.dll");
  realWglSwapBuffers = reinterpret_cast<SwapFn>(reinterpret_cast<void*>(GetProcAddress(opengl32, "wglSwapBuffers")));
  realWglSwapLayerBuffers =
      reinterpret_cast<SwapLayerFn>(reinterpret_cast<void*>(GetProcAddress(opengl32, "wglSwapLayerBuffers")));
  realSwapBuffers = reinterpret_cast<SwapFn>(reinterpret_cast<void*>(GetProcAddress(gdi32, "SwapBuffers")));
  if (!realWglSwapBuffers || !realWglSwapLayerBuffers || !realSwapBuffers) {
    printf("an entry point is missing\n");
    return 1;
  }
  printf("wglSwapBuffers %p, wglSwapLayerBuffers %p, SwapBuffers %p\n", reinterpret_cast<void*>(realWglSwapBuffers),
         reinterpret_cast<void*>(realWglSwapLayerBuffers), reinterpret_cast<void*>(realSwapBuffers));
  const SwapFn wglSwapBuffersEntry = realWglSwapBuffers;
  const SwapLayerFn wglSwapLayerBuffersEntry = realWglSwapLayerBuffers;
  const SwapFn swapBuffersEntry = realSwapBuffers;

  WNDCLASSW windowClass{};
  windowClass.style = CS_OWNDC;
  windowClass.lpfnWndProc = PlainWindowProc;
  windowClass.hInstance = GetModuleHandleW(nullptr);
  windowClass.lpszClassName = L"SwapProbe";
  RegisterClassW(&windowClass);
  HWND window = CreateWindowExW(0, L"SwapProbe", L"probe", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 200, 150,
                                nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
  HDC dc = GetDC(window);
  PIXELFORMATDESCRIPTOR format{};
  format.nSize = sizeof format;
  format.nVersion = 1;
  format.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
  format.iPixelType = PFD_TYPE_RGBA;
  format.cColorBits = 32;
  SetPixelFormat(dc, ChoosePixelFormat(dc, &format), &format);
  HGLRC context = wglCreateContext(dc);
  if (!context || !wglMakeCurrent(dc, context)) {
    printf("no OpenGL context: %lu\n", GetLastError());
    return 1;
  }

  DetourTransactionBegin();
  DetourUpdateThread(GetCurrentThread());
  DetourAttach(reinterpret_cast<PVOID*>(&realWglSwapBuffers), reinterpret_cast<PVOID>(&CountedWglSwapBuffers));
  DetourAttach(reinterpret_cast<PVOID*>(&realWglSwapLayerBuffers),
               reinterpret_cast<PVOID>(&CountedWglSwapLayerBuffers));
  DetourAttach(reinterpret_cast<PVOID*>(&realSwapBuffers), reinterpret_cast<PVOID>(&CountedSwapBuffers));
  const LONG committed = DetourTransactionCommit();
  printf("hooks placed: %ld\n", committed);

  constexpr int kFrames = 20;
  const char* names[3] = {"wglSwapBuffers", "wglSwapLayerBuffers", "SwapBuffers"};
  printf("%-34s %15s %20s %12s\n", "frames presented through", names[0], names[1], names[2]);
  for (int path = 0; path < 3; ++path) {
    calls[0] = calls[1] = calls[2] = 0;
    int failed = 0;
    for (int frame = 0; frame < kFrames; ++frame) {
      glClearColor(0, 0, frame & 1, 1);
      glClear(GL_COLOR_BUFFER_BIT);
      BOOL ok = path == 0   ? wglSwapBuffersEntry(dc)
                : path == 1 ? wglSwapLayerBuffersEntry(dc, WGL_SWAP_MAIN_PLANE)
                            : swapBuffersEntry(dc);
      failed += !ok;
    }
    printf("%-34s %15.2f %20.2f %12.2f   (%d failed)\n", names[path], calls[0] / double(kFrames),
           calls[1] / double(kFrames), calls[2] / double(kFrames), failed);
  }
  wglMakeCurrent(nullptr, nullptr);
  wglDeleteContext(context);
  ReleaseDC(window, dc);
  DestroyWindow(window);
  return 0;
}
