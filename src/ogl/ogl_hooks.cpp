// Every buffer swap of a window that renders with OpenGL, paced once.
//
// A game may present through opengl32's wglSwapBuffers, gdi32's SwapBuffers
// or opengl32's wglSwapLayerBuffers, and the platform may route one through
// another: under wine 8 both SwapBuffers and wglSwapLayerBuffers (main plane)
// call wglSwapBuffers (tests/ogl_swap_probe measures it); Microsoft documents
// none of the nesting. So all three are hooked and the present-nesting guard
// lets only the outermost one pace. That holds whichever way a platform nests
// them, and also if two names lead to one function. A layer swap without the
// main plane presents no frame of the window and paces nothing.
#include <windows.h>

#include "hook_library.h"
#include "hook_registry.h"
#include "ogl_entries.h"
#include "present_nesting.h"

using namespace ogl_entries;

namespace {

// Per process, not shared.
Stage<WglSwapBuffersFn> wglSwapStage;
Stage<WglSwapLayerBuffersFn> wglSwapLayerStage;
Stage<SwapBuffersFn> gdiSwapStage;

// One hooked swap: swap, then pace when it presented a frame and no other
// hooked swap runs on this thread, whatever the swap returned. The DC's
// window is asked on every frame: a DC from the common cache may serve
// another window next time.
template <typename Swap>
BOOL PacedSwap(HDC dc, bool presentsAFrame, Swap swap) {
  // Entered in any case, so that what an overlay swap may call paces nothing either.
  const PresentNesting nesting;
  const BOOL result = swap();
  // The pacing step must not change the error the game may read next.
  const DWORD error = GetLastError();
  if (presentsAFrame && nesting.Outermost()) PresentedFrame(presentWindows.Find(dc, WindowFromDC(dc), nullptr));
  SetLastError(error);
  return result;
}

BOOL WINAPI HookedWglSwapBuffers(HDC dc) {
  return PacedSwap(dc, true, [&] { return wglSwapStage.Real()(dc); });
}

BOOL WINAPI HookedWglSwapLayerBuffers(HDC dc, UINT planes) {
  return PacedSwap(dc, (planes & WGL_SWAP_MAIN_PLANE) != 0, [&] { return wglSwapLayerStage.Real()(dc, planes); });
}

BOOL WINAPI HookedSwapBuffers(HDC dc) {
  return PacedSwap(dc, true, [&] { return gdiSwapStage.Real()(dc); });
}

}  // namespace

extern "C" const void* const pacemarkImports[] = {reinterpret_cast<const void*>(&::wglSwapLayerBuffers),
                                                  reinterpret_cast<const void*>(&::SwapBuffers)};

// Nothing is created and no OpenGL call is made.
void PlaceLoadHooks() {
  if (!PresentNesting::Open()) return;
  const ExportHook rows[] = {
      HookExport(kOpenGlModule, kWglSwapBuffers, wglSwapStage, &HookedWglSwapBuffers),
      HookExport(kOpenGlModule, kWglSwapLayerBuffers, wglSwapLayerStage, &HookedWglSwapLayerBuffers),
      HookExport(kGdiModule, kSwapBuffers, gdiSwapStage, &HookedSwapBuffers)};
  PlaceExports(rows);
}
