#include "pacing_state.h"

// Alone in a shared section: every process that loads the library maps this
// one record, and each load constructs it again.
__attribute__((section(".MYSEC"), shared)) PacingState pacingState(kInitialFps);

extern "C" void WINAPI TimerEvent(uint32_t command, int32_t value) { RunControlCommand(pacingState, command, value); }
