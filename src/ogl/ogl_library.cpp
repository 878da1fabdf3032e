// Pacemark_OGL.dll: OpenGL's hooks, with opengl32 imported.
#include <windows.h>

#include "api_hooks.h"
#include "hook_library.h"

extern "C" const void* const pacemarkImports[] = {reinterpret_cast<const void*>(&::wglSwapLayerBuffers),
                                                  reinterpret_cast<const void*>(&::SwapBuffers)};

void PlaceLoadHooks() { PlaceOglHooks(); }
