// What the frame-text tests and the benchmark share: a game's frame drawn on
// a window's context, the back buffer read before and after the swap, and
// the picture the counter's lines must make over the game's pixels.
#pragma once

#include <windows.h>
// windows.h first: gl.h needs its APIENTRY and WINGDIAPI.
#include <GL/gl.h>

#include <cstdint>
#include <vector>

#include "counter_api.h"

// A client area's pixels, rows top to bottom, 0xAABBGGRR as GL_RGBA reads them.
struct GlImage {
  int width = 0;
  int height = 0;
  std::vector<uint32_t> pixels;
  uint32_t At(int x, int y) const { return pixels[y * width + x]; }
};

// The client area's size of window.
SIZE ClientSize(HWND window);

// The default framebuffer's back buffer of the current context, width x
// height from the bottom left. Under wine with Mesa the back buffer keeps
// its pixels through a swap, so read after the swap it shows what went out.
GlImage ReadBackBuffer(int width, int height);

// Clears to a colour of frame and draws a gradient and a quad in the
// current viewport, with whatever state the game set: a frame whose pixels
// mostly differ from one another.
void DrawGameFrame(int frame);

// The counter's lines as the frame text draws them over game: the process's
// atlas, laid out and blended in green quad by quad.
GlImage WithText(const GlImage& game, const CounterText& text);

// The smallest rectangle that holds every quad of text (window pixels).
RECT TextBox(const CounterText& text);

// Pixels of after that differ from expected by more than tolerance in a
// colour channel (alpha left out: a format without it reads 255); first
// names the first of them.
struct ImageDifference {
  int count = 0;
  POINT first = {-1, -1};
};
ImageDifference Compare(const GlImage& expected, const GlImage& after, int tolerance, const RECT* outside = nullptr);

// The lines shown with the counter at measured and the rate line at rate.
CounterText CounterTextOf(int measured, int rate);
