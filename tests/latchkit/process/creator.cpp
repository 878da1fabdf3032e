/* A creator that a test can end in the middle of a start:
   lkprocess_creator.exe PROGRAM LIBRARY_A LIBRARY_B starts PROGRAM with both
   libraries and ends with 0 once the call returned TRUE, 1 otherwise. */
#include <windows.h>

#include "latchkit.h"

int main(int argc, char** argv) {
  if (argc != 4) return 2;
  STARTUPINFOA si = {};
  si.cb = sizeof(si);
  PROCESS_INFORMATION pi;
  return DetourCreateProcessWithDllA(argv[1], nullptr, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi, argv[2],
                                     argv[3], nullptr)
             ? 0
             : 1;
}
