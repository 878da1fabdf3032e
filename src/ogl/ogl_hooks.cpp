// Every buffer swap of a window that renders with OpenGL, paced once.
//
// A game may present through opengl32's wglSwapBuffers, gdi32's SwapBuffers
// or opengl32's wglSwapLayerBuffers, and the platform may route one through
// another: under wine 8 both SwapBuffers and wglSwapLayerBuffers (main plane)
// call wglSwapBuffers (tests/ogl_swap_probe measures it); Microsoft documents
// none of the nesting. So all three are hooked and a per-thread depth counts
// the hooked swaps in progress: only the outermost one paces. That holds
// whichever way a platform nests them, and also if two names lead to one
// function (two hooks chained on it). A layer swap without the main plane
// presents no frame of the window and paces nothing.
#include <windows.h>

#include <cstdint>

#include "hook_library.h"
#include "ogl_entries.h"

using namespace ogl_entries;

namespace {

// Never called: the references put opengl32.dll and gdi32.dll in the import
// table, so the loader has them loaded and initialised before this library's
// entry runs, and taking references there loads nothing.
[[gnu::used]] const WglSwapLayerBuffersFn importedWglSwapLayerBuffers = &::wglSwapLayerBuffers;
[[gnu::used]] const SwapBuffersFn importedSwapBuffers = &::SwapBuffers;

// Per process, not shared: a non-null pointer is the only record that its
// hook was placed; once hooked, each is the continuation.
WglSwapBuffersFn realWglSwapBuffers = nullptr;
WglSwapLayerBuffersFn realWglSwapLayerBuffers = nullptr;
SwapBuffersFn realSwapBuffers = nullptr;
HMODULE openGlModule = nullptr;
HMODULE gdiModule = nullptr;
// Thread-local slot holding the number of hooked swaps running on the thread.
DWORD depthSlot = TLS_OUT_OF_INDEXES;

// Enters one hooked swap; true when no other is running on this thread.
bool EnterSwap() {
  const auto depth = reinterpret_cast<uintptr_t>(TlsGetValue(depthSlot));
  TlsSetValue(depthSlot, reinterpret_cast<void*>(depth + 1));
  return depth == 0;
}

// Leaves it, pacing the frame when pace is true (the outermost swap of a
// presented frame), whatever the swap returned. The DC's window is asked on
// every frame: a DC from the common cache may serve another window next time.
void LeaveSwap(bool pace, HDC dc) {
  if (pace) PresentedFrame(presentWindows.Find(dc, WindowFromDC(dc), nullptr));
  const auto depth = reinterpret_cast<uintptr_t>(TlsGetValue(depthSlot));
  TlsSetValue(depthSlot, reinterpret_cast<void*>(depth - 1));
}

BOOL WINAPI HookedWglSwapBuffers(HDC dc) {
  const bool outermost = EnterSwap();
  const BOOL result = realWglSwapBuffers(dc);
  // The pacing step must not change the error the game may read next.
  const DWORD error = GetLastError();
  LeaveSwap(outermost, dc);
  SetLastError(error);
  return result;
}

BOOL WINAPI HookedWglSwapLayerBuffers(HDC dc, UINT planes) {
  // Entered in any case, so that what an overlay swap may call paces nothing either.
  const bool outermost = EnterSwap();
  const BOOL result = realWglSwapLayerBuffers(dc, planes);
  const DWORD error = GetLastError();
  LeaveSwap(outermost && (planes & WGL_SWAP_MAIN_PLANE) != 0, dc);
  SetLastError(error);
  return result;
}

BOOL WINAPI HookedSwapBuffers(HDC dc) {
  const bool outermost = EnterSwap();
  const BOOL result = realSwapBuffers(dc);
  const DWORD error = GetLastError();
  LeaveSwap(outermost, dc);
  SetLastError(error);
  return result;
}

template <typename Fn>
Fn Export(HMODULE module, const char* name) {
  return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

void Attach(HMODULE module) {
  DisableThreadLibraryCalls(module);
  depthSlot = TlsAlloc();
  if (depthSlot == TLS_OUT_OF_INDEXES) return;
  openGlModule = LoadLibraryW(kOpenGlModule);
  gdiModule = LoadLibraryW(kGdiModule);
  if (openGlModule) {
    realWglSwapBuffers = Export<WglSwapBuffersFn>(openGlModule, kWglSwapBuffers);
    realWglSwapLayerBuffers = Export<WglSwapLayerBuffersFn>(openGlModule, kWglSwapLayerBuffers);
  }
  if (gdiModule) realSwapBuffers = Export<SwapBuffersFn>(gdiModule, kSwapBuffers);
  // One name forwarded to another's function: one hook on it is enough.
  if (realSwapBuffers && realSwapBuffers == realWglSwapBuffers) realSwapBuffers = nullptr;
  // Each in a transaction of its own: one that cannot be hooked leaves the others.
  if (realWglSwapBuffers) AttachOne(&realWglSwapBuffers, &HookedWglSwapBuffers);
  if (realWglSwapLayerBuffers) AttachOne(&realWglSwapLayerBuffers, &HookedWglSwapLayerBuffers);
  if (realSwapBuffers) AttachOne(&realSwapBuffers, &HookedSwapBuffers);
}

// Removes every hook; the commit runs even with nothing to detach.
void Detach() {
  DetourTransactionBegin();
  DetourUpdateThread(GetCurrentThread());
  DetachOne(&realSwapBuffers, &HookedSwapBuffers);
  DetachOne(&realWglSwapLayerBuffers, &HookedWglSwapLayerBuffers);
  DetachOne(&realWglSwapBuffers, &HookedWglSwapBuffers);
  DetourTransactionCommit();
  if (gdiModule) FreeLibrary(gdiModule);
  gdiModule = nullptr;
  if (openGlModule) FreeLibrary(openGlModule);
  openGlModule = nullptr;
  if (depthSlot != TLS_OUT_OF_INDEXES) TlsFree(depthSlot);
  depthSlot = TLS_OUT_OF_INDEXES;
}

}  // namespace

// Attach hooks the three swaps (nothing is created, no OpenGL call is made),
// detach removes what was placed; never refuses to load.
BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) Attach(module);
  if (reason == DLL_PROCESS_DETACH) Detach();
  return TRUE;
}
