#include "pacing_state.h"

// Alone in a shared section: every process that loads the library maps this
// one record, and each load constructs it again. Its own alignment keeps the
// compiler from padding the section beyond the record.
__attribute__((section(".MYSEC"), shared, aligned(8))) PacingState pacingState(kInitialFps);

extern "C" void WINAPI TimerEvent(uint32_t command, int32_t value) { RunControlCommand(pacingState, command, value); }
