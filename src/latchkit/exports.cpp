// Placeholder until the walker lands.
#include "latchkit.h"

LATCHKIT_API BOOL WINAPI DetourEnumerateExports(HMODULE, PVOID, LatchkitExportCallback) { return FALSE; }
