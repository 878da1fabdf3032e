/* The smallest program that can be started with libraries: it ends at once. */
#include <windows.h>

DWORD WINAPI BenchChildEntry(void) {
  ExitProcess(0);
  return 0;
}
