/* A program that imports from lkprocess_lib_a.dll: copied alone into a folder,
   it cannot start, and its process ends inside the system loader. */
#include <windows.h>

__declspec(dllimport) int LkprocessFixture(void);

DWORD WINAPI ImporterEntry(void) {
  ExitProcess((UINT)LkprocessFixture());
  return 0;
}
