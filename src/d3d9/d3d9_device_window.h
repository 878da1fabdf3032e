// The window a Direct3D 9 device presents to without an override, as the
// hook library's present-window table asks it of a device it has not seen.
#pragma once

#include <windows.h>

// target is an IDirect3DDevice9: its swap chain's device window, else its
// focus window; null when it has neither.
HWND D3D9DeviceWindow(void* target);
