#include "key_wait.h"

namespace {

constexpr DWORD kPeekBatch = 64;

}  // namespace

void WaitForKeyPress(HANDLE input) {
  DWORD mode = 0;
  if (input == nullptr || input == INVALID_HANDLE_VALUE || !GetConsoleMode(input, &mode)) return;
  INPUT_RECORD records[kPeekBatch];
  for (;;) {
    // The console input handle is signalled while any event is queued.
    if (WaitForSingleObject(input, INFINITE) != WAIT_OBJECT_0) return;
    DWORD count = 0;
    if (!PeekConsoleInputA(input, records, kPeekBatch, &count)) return;
    for (DWORD i = 0; i < count; ++i) {
      if (records[i].EventType == KEY_EVENT && records[i].Event.KeyEvent.bKeyDown) return;
    }
    // Only releases, mouse, focus or size events: take them off, or the
    // handle stays signalled and the wait turns into a spin. Reading exactly
    // the peeked ones leaves any key that arrived since in the queue.
    if (count > 0) {
      DWORD read = 0;
      if (!ReadConsoleInputA(input, records, count, &read)) return;
    }
  }
}
