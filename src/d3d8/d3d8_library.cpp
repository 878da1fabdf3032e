// Pacemark_D3D8.dll: Direct3D 8's hooks, with d3d8 imported.
#include <windows.h>
#include <d3d8.h>

#include "api_hooks.h"
#include "hook_library.h"

extern "C" const void* const pacemarkImports[] = {reinterpret_cast<const void*>(&Direct3DCreate8)};

void PlaceLoadHooks() { PlaceD3D8Hooks(); }
