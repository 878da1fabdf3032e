// The hooks must have exactly the shape of what they replace: checked
// against wingdi.h's declarations (wglSwapBuffers has none to check against).
#include <windows.h>

#include <type_traits>

#include "ogl_entries.h"

static_assert(std::is_same_v<decltype(&::SwapBuffers), ogl_entries::SwapBuffersFn>);
static_assert(std::is_same_v<decltype(&::wglSwapLayerBuffers), ogl_entries::WglSwapLayerBuffersFn>);
static_assert(std::is_same_v<ogl_entries::WglSwapBuffersFn, ogl_entries::SwapBuffersFn>);
static_assert(std::is_same_v<decltype(&::wglDeleteContext), ogl_entries::WglDeleteContextFn>);
