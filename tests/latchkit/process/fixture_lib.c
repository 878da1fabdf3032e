/* A library that records its load in the process's environment, so a program
   can tell which libraries were loaded and in which order: LKPROCESS_ORDER
   gets LKPROCESS_LETTER appended. When LKPROCESS_MARK_FILE names a file, the
   library also creates it, a mark that outlives the process; LKPROCESS_SLEEP_MS
   makes its DllMain take that long. LKPROCESS_FAIL
   makes the load fail; LKPROCESS_NO_EXPORT leaves the library without exports. */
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
  char value[16];
  n = GetEnvironmentVariableA("LKPROCESS_SLEEP_MS", value, sizeof(value));
  if (n > 0 && n < sizeof(value)) {
    DWORD ms = 0;
    for (const char* p = value; *p >= '0' && *p <= '9'; ++p) ms = ms * 10 + (DWORD)(*p - '0');
    Sleep(ms);
  }
  char mark[MAX_PATH];
  n = GetEnvironmentVariableA("LKPROCESS_MARK_FILE", mark, sizeof(mark));
  if (n > 0 && n < sizeof(mark)) {
    HANDLE file = CreateFileA(mark, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
    if (file != INVALID_HANDLE_VALUE) {
      DWORD written;
      WriteFile(file, order, lstrlenA(order), &written, NULL);
      CloseHandle(file);
    }
  }
  return TRUE;
#endif
}

#ifndef LKPROCESS_NO_EXPORT
__declspec(dllexport) int LkprocessFixture(void) { return LKPROCESS_LETTER; }
#endif
