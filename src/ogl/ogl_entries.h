// The three buffer-swap entry points a game that renders with OpenGL may call,
// and the end of a context.
// ogl_layout_check.cpp checks the signatures against the toolchain's headers
// where they declare them.
#pragma once

#include <windows.h>

namespace ogl_entries {

// opengl32's own swap; exported but declared by no toolchain header.
using WglSwapBuffersFn = BOOL(WINAPI*)(HDC dc);
// opengl32's swap of chosen planes (WGL_SWAP_MAIN_PLANE for the main one).
using WglSwapLayerBuffersFn = BOOL(WINAPI*)(HDC dc, UINT planes);
// gdi32's swap for any pixel format the display driver serves.
using SwapBuffersFn = BOOL(WINAPI*)(HDC dc);
// opengl32's end of a context: the frame text forgets what it made for it.
using WglDeleteContextFn = BOOL(WINAPI*)(HGLRC context);

constexpr wchar_t kOpenGlModule[] = L"opengl32.dll";
constexpr wchar_t kGdiModule[] = L"gdi32.dll";
constexpr char kWglSwapBuffers[] = "wglSwapBuffers";
constexpr char kWglSwapLayerBuffers[] = "wglSwapLayerBuffers";
constexpr char kSwapBuffers[] = "SwapBuffers";
constexpr char kWglDeleteContext[] = "wglDeleteContext";

}  // namespace ogl_entries
