// The user-interface calls the counter makes; a process-wide table so that
// tests can drive the hotkeys without real input and see every line drawn.
#pragma once

#include <windows.h>

#include <cstdint>

struct CounterApi {
  SHORT(WINAPI* getAsyncKeyState)(int);
  BOOL(WINAPI* textOut)(HDC, int, int, LPCSTR, int);
};
extern CounterApi counterApi;

constexpr uint32_t kToggleCounterKey = VK_F10;
constexpr uint32_t kRateDownKey = VK_F11;
constexpr uint32_t kRateUpKey = VK_F12;
static_assert(kToggleCounterKey == 121 && kRateDownKey == 122 && kRateUpKey == 123);

constexpr int32_t kMeasuringWindowMs = 1000;
constexpr int32_t kRateLineMs = 2500;
constexpr int kCounterX = 0, kCounterY = 0;
constexpr int kRateLineX = 0, kRateLineY = 50;
constexpr COLORREF kCounterColour = RGB(0, 255, 0);
// The counter's 8-byte buffer holds seven digits; a larger rate shows as
// this, a negative one (garbage any process can write) as 0.
constexpr int32_t kMaxShownFps = 9999999;
constexpr int32_t kMinShownFps = 0;

// The counter's face, as GDI draws it and as the frame text is rasterised
// from: Verdana 48, heavy, antialiased. Null when GDI refuses.
HFONT CreateCounterFont();

// One line of the counter's text and where on the window it starts (the
// top left of its first character cell, as TextOut places it).
struct CounterLine {
  int x;
  int y;
  int length;
  char text[32];
};

// The lines due on a frame: none, the counter, the rate line, or both.
struct CounterText {
  int count;
  CounterLine lines[2];
};

// Frames per second of a measuring window: 1000 / (elapsed / frames), both
// divisions rounded to double precision whatever the thread's x87 precision.
int32_t MeasuredRate(int32_t elapsedMs, int32_t frames);
