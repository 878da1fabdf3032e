// Compiled into every hook library: each gets its own shared section with
// its own record, and the two exports every caller looks for.
#include "hook_library.h"

// Alone in a shared section (shared_section.h): every process that loads the
// library maps this one record, and each load constructs it again. Its own
// alignment keeps the compiler from padding the section beyond it.
__attribute__((section(".MYSEC"), shared, aligned(8))) SharedSection sharedSection;
PacingState& pacingState = sharedSection.record;

extern "C" void WINAPI TimerEvent(uint32_t command, int32_t value) { RunControlCommand(pacingState, command, value); }

// Its presence at ordinal 1 is what the launcher checks before injecting.
extern "C" BOOL WINAPI ExportCallback(PVOID context, ULONG ordinal, LPCSTR, PVOID) {
  if (ordinal == kExportCallbackOrdinal) *static_cast<int32_t*>(context) = 1;
  return TRUE;
}
