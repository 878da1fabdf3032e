#include "fallback_notes.h"

#include <cstring>

#include "latchkit.h"
#include "process_owned.h"

FallbackRecord* fallbackRecord = nullptr;

namespace {

// Per process: what it last wrote, for which open of the log.
SRWLOCK writing = SRWLOCK_INIT;
FallbackRecord written = {};
uint32_t writtenGeneration = 0;
bool wroteOnce = false;

}  // namespace

void NoteRefusedStage(const char* name) {
  FallbackRecord* const record = fallbackRecord;
  if (!record || record->refusedStage[0] != '\0') return;
  const char* const shown = name ? name : "a method";
  const size_t length = std::strlen(shown);
  const size_t kept = length < sizeof record->refusedStage - 1 ? length : sizeof record->refusedStage - 1;
  record->refusedCode = LatchkitLastRefusal(nullptr, 0);
  std::memcpy(record->refusedStage + 1, shown + 1, kept > 0 ? kept - 1 : 0);
  record->refusedStage[kept] = '\0';
  // The first byte last: a reader that sees it sees the rest.
  record->refusedStage[0] = shown[0];
}

void NoteFrameTextFallback(FrameTextFallback reason) {
  FallbackRecord* const record = fallbackRecord;
  const auto value = static_cast<uint8_t>(reason);
  if (record && record->frameTextFallback != value) record->frameTextFallback = value;
}

void WriteFallbackFile(const PacingState& state) {
  const FallbackRecord* const record = fallbackRecord;
  if (!record || !state.logStream) return;
  FallbackRecord now;
  std::memcpy(&now, record, sizeof now);
  const uint32_t generation = state.logGeneration;
  if (wroteOnce && generation == writtenGeneration && std::memcmp(&now, &written, sizeof now) == 0) return;
  if (!TryAcquireSRWLockExclusive(&writing)) return;
  char line[kFallbackLineBufferSize];
  const int length = FormatFallbackLine(now, line);
  if (FILE* file = length > 0 ? OpenBesideLibrary(kFallbackFileNameW, L"w") : nullptr) {
    fwrite(line, 1, static_cast<size_t>(length), file);
    fclose(file);
  }
  // Kept even when the file could not be written: one try per change, not one per frame.
  written = now;
  writtenGeneration = generation;
  wroteOnce = true;
  ReleaseSRWLockExclusive(&writing);
}
