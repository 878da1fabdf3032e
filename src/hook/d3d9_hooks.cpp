#include <windows.h>

#include <cstdint>

// Its presence at ordinal 1 is what the launcher checks before injecting.
extern "C" BOOL WINAPI ExportCallback(PVOID context, ULONG ordinal, LPCSTR, PVOID) {
  if (ordinal == 1) *static_cast<int32_t*>(context) = 1;
  return TRUE;
}

BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }
