// A Direct3D 8 or 9 renderer as the table tests drive it, without its header
// (d3d8.h and d3d9.h cannot share a translation unit): each API's test
// folder defines its row.
#pragma once

#include <windows.h>
#include <unknwn.h>

#include <cstddef>
#include <ostream>

struct D3DRenderer {
  const char* name;          // "D3D9", as PACEMARK_DEMO_RENDERER spells it
  const char* library;       // "Pacemark_D3D9.dll"
  const wchar_t* module;     // L"d3d9.dll"
  const char* createExport;  // "Direct3DCreate9"
  size_t createDeviceSlot;
  size_t presentSlot;
  // A Direct3D object from the creation export create, or null.
  void* (*createObject)(void* create);
  // A windowed device of object on window, or null.
  void* (*createDevice)(void* object, HWND window);
  // The device's Present of the whole back buffer.
  HRESULT (*present)(void* device);
  // A windowed device with its own focus and device window (null: the focus window), or null.
  void* (*createDeviceWith)(void* object, HWND focus, HWND deviceWindow);
  // Present with a destination window override (null: none).
  HRESULT (*presentTo)(void* device, HWND destination);
  // Clears the back buffer to an XRGB color.
  HRESULT (*clear)(void* device, DWORD color);
};

extern const D3DRenderer kD3D9Renderer;
extern const D3DRenderer kD3D8Renderer;

// Drops a Direct3D object or device (IUnknown::Release, slot 2 of both).
inline void ReleaseObject(void* object) { static_cast<IUnknown*>(object)->Release(); }

inline void PrintTo(const D3DRenderer* renderer, std::ostream* out) { *out << renderer->name; }
