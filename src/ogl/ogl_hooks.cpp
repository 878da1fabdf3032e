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

#include "api_hooks.h"
#include "hook_library.h"
#include "hook_registry.h"
#include "ogl_entries.h"
#include "ogl_frame_text.h"
#include "present_layers.h"
#include "present_nesting.h"

using namespace ogl_entries;

namespace {

// Per process, not shared.
Stage<WglSwapBuffersFn> wglSwapStage;
Stage<WglSwapLayerBuffersFn> wglSwapLayerStage;
Stage<SwapBuffersFn> gdiSwapStage;
Stage<WglDeleteContextFn> wglDeleteContextStage;

// One hooked swap: the counter's lines drawn into the frame (with the context
// current at the swap), swap, then pace, when it presents a frame and no
// other hooked swap runs on this thread, whatever the swap returned. The
// DC's window is asked on every frame: a DC from the common cache may serve
// another window next time.
// caller: the swap's return address (see present_layers.h).
template <typename Swap>
BOOL PacedSwap(HDC dc, bool presentsAFrame, const void* caller, Swap swap) {
  // Entered in any case, so that what an overlay swap may call paces nothing either.
  const PresentNesting nesting;
  const bool paces = presentsAFrame && nesting.Outermost() && !PresentFromGraphicsLayer(caller);
  HWND window = nullptr;
  bool drawn = false;
  if (paces) {
    // Neither the drawing nor the pacing step may change the error the game reads next.
    const DWORD error = GetLastError();
    window = presentWindows.Find(dc, WindowFromDC(dc), nullptr);
    const CounterText text = TextForFrame();
    drawn = text.count > 0 && DrawOglFrameText(window, text);
    SetLastError(error);
  }
  const BOOL result = swap();
  const DWORD error = GetLastError();
  if (paces) OglFramePresented(drawn, result != FALSE);
  if (paces) PresentedFrame(window, drawn);
  SetLastError(error);
  return result;
}

BOOL WINAPI HookedWglSwapBuffers(HDC dc) {
  return PacedSwap(dc, true, __builtin_return_address(0), [&] { return wglSwapStage.Real()(dc); });
}

BOOL WINAPI HookedWglSwapLayerBuffers(HDC dc, UINT planes) {
  return PacedSwap(dc, (planes & WGL_SWAP_MAIN_PLANE) != 0, __builtin_return_address(0),
                   [&] { return wglSwapLayerStage.Real()(dc, planes); });
}

BOOL WINAPI HookedSwapBuffers(HDC dc) {
  return PacedSwap(dc, true, __builtin_return_address(0), [&] { return gdiSwapStage.Real()(dc); });
}

// The context's texture goes before the context (only while it is current
// here can it be deleted; otherwise it goes with the context's objects),
// and the handle is forgotten once the context is gone: a later context
// may get the same one.
BOOL WINAPI HookedWglDeleteContext(HGLRC context) {
  const DWORD error = GetLastError();
  ReleaseOglFrameText(context);
  SetLastError(error);
  const BOOL result = wglDeleteContextStage.Real()(context);
  if (result) ForgetOglFrameText(context);
  return result;
}

}  // namespace

// Nothing is created and no OpenGL call is made.
void PlaceOglHooks() {
  if (!PresentNesting::Ready()) return;
  const ExportHook rows[] = {
      HookExport(kOpenGlModule, kWglSwapBuffers, wglSwapStage, &HookedWglSwapBuffers),
      HookExport(kOpenGlModule, kWglSwapLayerBuffers, wglSwapLayerStage, &HookedWglSwapLayerBuffers),
      HookExport(kGdiModule, kSwapBuffers, gdiSwapStage, &HookedSwapBuffers),
      HookExport(kOpenGlModule, kWglDeleteContext, wglDeleteContextStage, &HookedWglDeleteContext)};
  PlaceExports(rows);
}
