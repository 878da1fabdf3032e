// The demo game with more APIs in its import table than it draws with, as
// many games have: Direct3D 9, 11 and 12, DXGI and OpenGL, all loaded and
// initialised before the game's first line, whichever renderer it draws with.
#include <windows.h>
#include <GL/gl.h>
#include <d3d11.h>
#include <d3d12.h>
#include <dxgi.h>

extern "C" [[gnu::used]] const void* const manyImportsKept[] = {
    reinterpret_cast<const void*>(&D3D11CreateDevice), reinterpret_cast<const void*>(&D3D12CreateDevice),
    reinterpret_cast<const void*>(&CreateDXGIFactory), reinterpret_cast<const void*>(&glGetString)};
