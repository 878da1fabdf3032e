// Why a hook library fell back, kept in its shared section beside the record
// for the maintainer's first look ("no counter in game X"), and the line the
// companion file of the log carries for pacemark-report. Header-only and
// free of Win32, like log_line.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

// The last reason the frame text gave way to GDI.
enum class FrameTextFallback : uint8_t {
  kNone,
  kNoAtlas,     // the counter's glyphs could not be rasterised
  kFormat,      // a target the frame text does not draw to
  kDeviceLost,  // the device could not draw then
  kMakeFailed,  // our resources could not be made
  kTableFull,   // more devices, chains or contexts than the table holds
};

// Plain data any process may write: readers bound every field.
struct FallbackRecord {
  char refusedStage[32];      // the first stage Latchkit refused: its export or method ("" when none)
  int32_t refusedCode;        // Latchkit's code for that refusal
  uint8_t frameTextFallback;  // the last FrameTextFallback
};

inline const char* FrameTextFallbackText(uint8_t reason) {
  switch (static_cast<FrameTextFallback>(reason)) {
    case FrameTextFallback::kNone:
      return "none";
    case FrameTextFallback::kNoAtlas:
      return "no atlas";
    case FrameTextFallback::kFormat:
      return "format";
    case FrameTextFallback::kDeviceLost:
      return "device lost";
    case FrameTextFallback::kMakeFailed:
      return "make failed";
    case FrameTextFallback::kTableFull:
      return "table full";
  }
  return "unknown";
}

// The companion of the log "pacemark.txt", beside it: one line, written when
// the log opens and whenever the record changes while it is on.
constexpr char kFallbackFileName[] = "pacemark-fallback.txt";
constexpr wchar_t kFallbackFileNameW[] = L"pacemark-fallback.txt";
constexpr size_t kFallbackLineBufferSize = 128;

// Formats the record's line ("refused stage: none; frame text fallback:
// none" when nothing fell back); the stage's name is cut at its field and at
// anything but printable ASCII. Returns the length, as snprintf does.
inline int FormatFallbackLine(const FallbackRecord& record, char (&buffer)[kFallbackLineBufferSize]) {
  char stage[sizeof record.refusedStage + 1] = {};
  for (size_t i = 0; i < sizeof record.refusedStage; ++i) {
    const char c = record.refusedStage[i];
    if (c < ' ' || c > '~') break;
    stage[i] = c;
  }
  const char* reason = FrameTextFallbackText(record.frameTextFallback);
  if (stage[0] == '\0') {
    return std::snprintf(buffer, sizeof buffer, "refused stage: none; frame text fallback: %s\n", reason);
  }
  return std::snprintf(buffer, sizeof buffer, "refused stage: %s (Latchkit code %d); frame text fallback: %s\n", stage,
                       static_cast<int>(record.refusedCode), reason);
}
