// Counts the frame counter's green pixels on a window, in-process: under
// wine the GDI text on a Direct3D window is invisible to an X screenshot.
#pragma once

#include <windows.h>

struct GreenCount {
  int counterLine = 0;  // the counter's cells at the top left
  int rateLine = 0;     // the "New FPS" line 50 units lower
};

class GreenCounter {
 public:
  GreenCounter();
  ~GreenCounter();
  GreenCounter(const GreenCounter&) = delete;
  GreenCounter& operator=(const GreenCounter&) = delete;

  // Reads the top-left region of window's client area with one BitBlt; zero counts on failure.
  GreenCount Count(HWND window);
  // Counts rows of RGBA bytes (a back buffer read by the game itself), the
  // region's size at the top left, pitch bytes apart.
  static GreenCount CountRgba(const BYTE* rows, int pitch);
  static constexpr int kRegionWidth = 360;
  static constexpr int kRegionHeight = 110;

 private:
  HDC memoryDc_ = nullptr;
  HBITMAP bitmap_ = nullptr;
  HGDIOBJ previous_ = nullptr;
  const DWORD* pixels_ = nullptr;
};
