// Rates in thousandths of a frame per second as people write them: "141",
// "59.94". Shared by the launcher's /c:, the rate line and the report. Pure.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "protocol.h"

// Reads text, all of it, as a rate of kMinCapMilliFps..kMaxCapMilliFps:
// digits, then optionally '.' and one to three digits; no sign, blank or
// exponent. False (milliFps untouched) for anything else or out of range.
inline bool ReadMilliRate(const char* text, int32_t* milliFps) {
  int64_t whole = 0;
  int digits = 0;
  for (; *text >= '0' && *text <= '9'; ++text, ++digits) {
    whole = whole * 10 + (*text - '0');
    if (whole > kMaxCapMilliFps) return false;  // stops growing long before 64 bits
  }
  if (digits == 0) return false;
  int64_t thousandths = 0;
  if (*text == '.') {
    ++text;
    int decimals = 0;
    for (; *text >= '0' && *text <= '9'; ++text, ++decimals) {
      if (decimals == 3) return false;
      thousandths = thousandths * 10 + (*text - '0');
    }
    if (decimals == 0) return false;
    for (; decimals < 3; ++decimals) thousandths *= 10;
  }
  if (*text != '\0') return false;
  const int64_t value = whole * kMilliPerFps + thousandths;
  if (value < kMinCapMilliFps || value > kMaxCapMilliFps) return false;
  *milliFps = static_cast<int32_t>(value);
  return true;
}

// Writes milliFps (0 or more) as "141" or "59.94": the whole part, then the
// decimals without trailing zeros. Returns the length written, cut to size - 1.
inline int FormatMilliRate(int32_t milliFps, char* text, size_t size) {
  if (size == 0) return 0;
  if (milliFps < 0) milliFps = 0;
  int fraction = milliFps % kMilliPerFps;
  int decimals = 3;
  while (decimals > 0 && fraction % 10 == 0) {
    fraction /= 10;
    --decimals;
  }
  const int wanted =
      decimals == 0 ? snprintf(text, size, "%d", static_cast<int>(milliFps / kMilliPerFps))
                    : snprintf(text, size, "%d.%0*d", static_cast<int>(milliFps / kMilliPerFps), decimals, fraction);
  if (wanted <= 0) return 0;
  return wanted < static_cast<int>(size) ? wanted : static_cast<int>(size) - 1;
}
