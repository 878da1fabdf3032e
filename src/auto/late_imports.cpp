#include "late_imports.h"

#include <windows.h>
#include <d3d9.h>

#include <vulkan/vulkan.h>

#include <cwchar>

namespace {

// A slot as the compiler calls through it for a function its header marks
// dllimport: the pointer named __imp_<name> (x86-32: __imp__<name>@<bytes>,
// the stdcall decoration).
#ifdef _WIN64
#define PACEMARK_IMPORT_SYMBOL(name, bytes) "__imp_" #name
#else
#define PACEMARK_IMPORT_SYMBOL(name, bytes) "__imp__" #name "@" #bytes
#endif

// What the OpenGL frame text calls in opengl32: X(name, stdcall argument bytes).
#define PACEMARK_OPENGL_CALLS(X) \
  X(glBegin, 4)                  \
  X(glBindTexture, 8)            \
  X(glBlendFunc, 8)              \
  X(glColor4ub, 16)              \
  X(glColorMask, 16)             \
  X(glCopyTexImage2D, 32)        \
  X(glCopyTexSubImage2D, 32)     \
  X(glDeleteTextures, 8)         \
  X(glDisable, 4)                \
  X(glDrawArrays, 12)            \
  X(glDrawBuffer, 4)             \
  X(glEnable, 4)                 \
  X(glEnd, 0)                    \
  X(glGenTextures, 8)            \
  X(glGetBooleanv, 8)            \
  X(glGetIntegerv, 8)            \
  X(glGetString, 4)              \
  X(glIsEnabled, 4)              \
  X(glLoadIdentity, 0)           \
  X(glMatrixMode, 4)             \
  X(glOrtho, 48)                 \
  X(glPixelStorei, 8)            \
  X(glPixelTransferf, 8)         \
  X(glPixelTransferi, 8)         \
  X(glPolygonMode, 8)            \
  X(glPopAttrib, 0)              \
  X(glPopClientAttrib, 0)        \
  X(glPopMatrix, 0)              \
  X(glPushAttrib, 4)             \
  X(glPushClientAttrib, 4)       \
  X(glPushMatrix, 0)             \
  X(glReadBuffer, 4)             \
  X(glTexCoord2f, 8)             \
  X(glTexEnvi, 12)               \
  X(glTexImage2D, 36)            \
  X(glTexParameteri, 12)         \
  X(glVertex2f, 8)               \
  X(glViewport, 16)              \
  X(wglGetCurrentContext, 0)     \
  X(wglGetCurrentDC, 0)          \
  X(wglGetProcAddress, 4)

}  // namespace

// The slots themselves, under the names the objects link to.
#define PACEMARK_OPENGL_SLOT(name, bytes) \
  extern "C" void* lateImport_##name __asm__(PACEMARK_IMPORT_SYMBOL(name, bytes));
PACEMARK_OPENGL_CALLS(PACEMARK_OPENGL_SLOT)
#undef PACEMARK_OPENGL_SLOT
#define PACEMARK_OPENGL_SLOT(name, bytes) void* lateImport_##name = nullptr;
PACEMARK_OPENGL_CALLS(PACEMARK_OPENGL_SLOT)
#undef PACEMARK_OPENGL_SLOT

namespace {

struct LateImport {
  const wchar_t* module;
  const char* name;
  void** slot;
};

using Direct3DCreate9Fn = IDirect3D9*(WINAPI*)(UINT sdkVersion);
void* direct3DCreate9 = nullptr;
void* vkGetDeviceProcAddrSlot = nullptr;

#define PACEMARK_OPENGL_ROW(name, bytes) {L"opengl32.dll", #name, &lateImport_##name},
const LateImport kLateImports[] = {{L"d3d9.dll", "Direct3DCreate9", &direct3DCreate9},
                                   {L"vulkan-1.dll", "vkGetDeviceProcAddr", &vkGetDeviceProcAddrSlot},
                                   PACEMARK_OPENGL_CALLS(PACEMARK_OPENGL_ROW)};
#undef PACEMARK_OPENGL_ROW

}  // namespace

// Called by name (their headers do not mark them dllimport): through the slot.
// Only hooks placed after the slot was bound reach them.
IDirect3D9* WINAPI Direct3DCreate9(UINT sdkVersion) {
  return reinterpret_cast<Direct3DCreate9Fn>(direct3DCreate9)(sdkVersion);
}

VKAPI_ATTR PFN_vkVoidFunction VKAPI_CALL vkGetDeviceProcAddr(VkDevice device, const char* name) {
  return reinterpret_cast<PFN_vkGetDeviceProcAddr>(vkGetDeviceProcAddrSlot)(device, name);
}

bool BindLateImports(const wchar_t* module) {
  const HMODULE loaded = GetModuleHandleW(module);
  if (!loaded) return false;
  bool all = true;
  for (const LateImport& import : kLateImports) {
    if (_wcsicmp(import.module, module) != 0) continue;
    void* const function = reinterpret_cast<void*>(GetProcAddress(loaded, import.name));
    if (!function) all = false;
    // Written once, before any hook that calls it exists; a second binding
    // of the same module writes the same value.
    if (function) *import.slot = function;
  }
  return all;
}
