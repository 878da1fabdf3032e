/* A library with an ordinal-1 export and nothing else, so a start measures the creation. */
#include <windows.h>

__declspec(dllexport) int BenchLibraryMark(void) { return 1; }
