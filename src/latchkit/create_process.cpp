// Placeholder until process creation lands.
#include "latchkit.h"

LATCHKIT_API BOOL WINAPI DetourCreateProcessWithDllA(LPCSTR, LPSTR, LPSECURITY_ATTRIBUTES, LPSECURITY_ATTRIBUTES, BOOL,
                                                     DWORD, LPVOID, LPCSTR, LPSTARTUPINFOA, LPPROCESS_INFORMATION,
                                                     LPCSTR, LPCSTR, LatchkitCreateProcessA) {
  SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
  return FALSE;
}
