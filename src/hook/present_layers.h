// Presents that another graphics API makes for its own frame: wine's
// Direct3D swaps OpenGL buffers from its command-stream thread, and a
// wrapper DLL beside a game (Direct3D 9 over Vulkan or Direct3D 11) may
// present from a thread of its own. The present-nesting guard cannot see
// those (another thread); the caller's module can. Only the universal
// library asks: an API's own library paces whatever calls its API, as it
// always has (a player may cap a Direct3D game through its OpenGL layer).
#pragma once

// From now on PresentFromGraphicsLayer looks (the universal library, at load).
void SkipPresentsFromGraphicsLayers();

// True when looking is on and the code at caller (a present's return
// address) belongs to a graphics runtime: a module that exports an API's
// creation function (Direct3DCreate8/9, D3D10/11/12CreateDevice,
// CreateDXGIFactory) or is wined3d. Cached per module.
bool PresentFromGraphicsLayer(const void* caller);
