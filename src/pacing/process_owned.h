// What one process made itself and alone may use or free: the shared record
// can name another process's stream or font, which are meaningless here.
#pragma once

#include <windows.h>

#include <cstdint>
#include <cstdio>

#include "precise_wait.h"

// The log file, beside the hook library.
constexpr wchar_t kLogFileName[] = L"pacemark.txt";

// Opens the file name in the folder of the module this code is linked into
// (the hook library) with mode; null on failure.
FILE* OpenBesideLibrary(const wchar_t* name, const wchar_t* mode);

// The log stream this process opened, and which open of the log it follows.
class OwnLog {
 public:
  constexpr OwnLog() = default;
  FILE* stream() const { return stream_; }
  // True when this process has followed the open with this generation mark.
  bool Follows(uint32_t generation) const { return tried_ && generation_ == generation; }
  // Opens the log file beside the library with mode; the stream is null on failure.
  void Open(const wchar_t* mode, uint32_t generation);
  void Close();
  // Closed and no open followed, as after a reset of the record.
  void Forget() {
    Close();
    tried_ = false;
  }

 private:
  FILE* stream_ = nullptr;
  uint32_t generation_ = 0;
  bool tried_ = false;
};

// The counter's font this process created.
class OwnFont {
 public:
  constexpr OwnFont() = default;
  HFONT get() const { return font_; }
  // Takes font as this process's own, deleting the one it had.
  void Adopt(HFONT font);
  void Release();

 private:
  HFONT font_ = nullptr;
};

// Per process, never in the shared section. Torn down when the library
// unloads from the process (or the process ends), and by nothing else.
struct ProcessOwned {
  OwnLog log;
  OwnFont font;
  OwnTimer timer;
  CoarseWaits waits;

  constexpr ProcessOwned() = default;
  ~ProcessOwned() { Release(); }
  // Deletes the font, closes this process's stream (the log stays on for
  // the others) and the timer, and forgets the waits.
  void Release();
};
extern constinit ProcessOwned processOwned;
