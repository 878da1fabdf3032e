// Pacemark_D3D10.dll: the DXGI hooks (Direct3D 10, 11 and 12).
#include <windows.h>
#include <d3d10_1.h>
#include <d3d11.h>
#include <dxgi.h>

#include "api_hooks.h"
#include "hook_library.h"

// The statically imported creation functions: named so that the linker keeps
// dxgi, d3d10, d3d10_1 and d3d11 in the import table; the hooks themselves
// find each function by its export.
extern "C" const void* const pacemarkImports[] = {
    reinterpret_cast<const void*>(&CreateDXGIFactory), reinterpret_cast<const void*>(&D3D10CreateDevice),
    reinterpret_cast<const void*>(&D3D10CreateDevice1), reinterpret_cast<const void*>(&D3D11CreateDevice)};

void PlaceLoadHooks() { PlaceDxgiHooks(); }
