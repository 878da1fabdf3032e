// What a hook library's shared section holds: the record, then why the
// library fell back. Every process that loads the library maps this one
// section, and each load constructs the record again (the launcher's load
// too, after the game's hooks were placed), so the fallback record is left
// out of the construction: it starts as the image's zeros at the section's
// first mapping and keeps what any process noted since.
#pragma once

#include "fallback_record.h"
#include "pacing_state.h"

struct SharedSection {
  SharedSection() : record(kDefaultFrameRate) {}
  PacingState record;
  FallbackRecord fallback;
};
