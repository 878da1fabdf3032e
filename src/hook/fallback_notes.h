// What the hook library notes in its fallback record, and the log's
// companion file that carries it to pacemark-report.
#pragma once

#include <windows.h>

#include "fallback_record.h"
#include "pacing_state.h"

// The library's fallback record (in its shared section), set by the entry
// before any hook; null in a process that set none (tests), and then
// nothing is noted.
extern FallbackRecord* fallbackRecord;

// Keeps name (null: a method) with Latchkit's code of its last refusal as
// the refused stage, unless an earlier one is kept already.
void NoteRefusedStage(const char* name);
// Keeps reason as the last frame-text fallback.
void NoteFrameTextFallback(FrameTextFallback reason);
// After a frame, with state's log on: writes the companion file beside the
// library when the log was opened anew or the record changed since this
// process last wrote it. Never waits for another thread doing the same.
void WriteFallbackFile(const PacingState& state);
