// The demo game with a second thread that loads graphics DLLs while the
// first presents, as engines load their API (or a tool its own) from a
// worker: from the start of the process, every 100 ms one more of them, so
// that the universal library places hooks while another thread is in a
// hooked present. The DLLs stay loaded.
#include <windows.h>

namespace {

DWORD WINAPI LoadOneByOne(void*) {
  const wchar_t* const dlls[] = {L"opengl32.dll", L"d3d11.dll", L"dxgi.dll",    L"d3d8.dll",
                                 L"vulkan-1.dll", L"d3d10.dll", L"d3d10_1.dll", L"d3d12.dll"};
  for (int round = 0; round < 2; ++round) {
    for (const wchar_t* dll : dlls) {
      Sleep(100);
      LoadLibraryW(dll);
    }
  }
  return 0;
}

// Started by the program's own initialisation, before its main.
struct SideLoader {
  SideLoader() {
    if (const HANDLE thread = CreateThread(nullptr, 0, LoadOneByOne, nullptr, 0, nullptr)) CloseHandle(thread);
  }
} sideLoader;

}  // namespace
