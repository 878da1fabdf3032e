/* A library that records its load in the process's environment, so a program
   can tell which libraries were loaded and in which order: LKPROCESS_ORDER
   gets LKPROCESS_LETTER appended. LKPROCESS_FAIL makes the load fail. */
#include <windows.h>

#ifndef LKPROCESS_LETTER
#error LKPROCESS_LETTER must name this library
#endif

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
  (void)instance;
  (void)reserved;
  if (reason != DLL_PROCESS_ATTACH) return TRUE;
#ifdef LKPROCESS_FAIL
  return FALSE;
#else
  char order[64];
  DWORD n = GetEnvironmentVariableA("LKPROCESS_ORDER", order, sizeof(order) - 2);
  if (n >= sizeof(order) - 2) n = 0;
  order[n] = LKPROCESS_LETTER;
  order[n + 1] = 0;
  SetEnvironmentVariableA("LKPROCESS_ORDER", order);
  return TRUE;
#endif
}

__declspec(dllexport) int LkprocessFixture(void) { return LKPROCESS_LETTER; }
