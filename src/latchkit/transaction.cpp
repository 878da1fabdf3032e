// Placeholder until the engine lands.
#include "latchkit.h"

LATCHKIT_API LONG WINAPI DetourTransactionBegin(void) { return NO_ERROR; }
LATCHKIT_API LONG WINAPI DetourTransactionAbort(void) { return NO_ERROR; }
LATCHKIT_API LONG WINAPI DetourTransactionCommit(void) { return NO_ERROR; }
LATCHKIT_API LONG WINAPI DetourUpdateThread(HANDLE) { return NO_ERROR; }
LATCHKIT_API LONG WINAPI DetourAttach(PVOID*, PVOID) { return ERROR_NOT_SUPPORTED; }
LATCHKIT_API LONG WINAPI DetourDetach(PVOID*, PVOID) { return ERROR_NOT_SUPPORTED; }
