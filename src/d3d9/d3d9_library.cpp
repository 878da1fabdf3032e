// Pacemark_D3D9.dll: Direct3D 9's hooks, with d3d9 imported.
#include <windows.h>
#include <d3d9.h>

#include "api_hooks.h"
#include "hook_library.h"

extern "C" const void* const pacemarkImports[] = {reinterpret_cast<const void*>(&Direct3DCreate9)};

void PlaceLoadHooks() { PlaceD3D9Hooks(); }
