#include "gl_frame.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "glyph_atlas.h"

SIZE ClientSize(HWND window) {
  RECT client{};
  GetClientRect(window, &client);
  return {client.right - client.left, client.bottom - client.top};
}

GlImage ReadBackBuffer(int width, int height) {
  GlImage image;
  image.width = width;
  image.height = height;
  std::vector<uint32_t> rows(static_cast<size_t>(width) * height);
  glReadBuffer(GL_BACK);
  glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, rows.data());
  image.pixels.resize(rows.size());
  for (int y = 0; y < height; ++y) {
    std::memcpy(&image.pixels[static_cast<size_t>(y) * width], &rows[static_cast<size_t>(height - 1 - y) * width],
                sizeof(uint32_t) * width);
  }
  return image;
}

void DrawGameFrame(int frame) {
  glClearColor(0.1f + 0.05f * (frame % 4), 0.3f, 0.6f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  glBegin(GL_QUADS);
  glColor3ub(200, 40, 10);
  glVertex2f(-1.0f, 1.0f);
  glColor3ub(10, 40, 200);
  glVertex2f(0.5f, 1.0f);
  glColor3ub(250, 250, 10);
  glVertex2f(0.5f, -0.2f);
  glColor3ub(10, 200, 200);
  glVertex2f(-1.0f, -0.2f);
  glColor3ub(255, 255, 255);
  glVertex2f(0.6f, 0.0f);
  glVertex2f(0.9f, 0.0f);
  glVertex2f(0.9f, -0.9f);
  glVertex2f(0.6f, -0.9f);
  glEnd();
}

namespace {

uint8_t Channel(uint32_t pixel, int shift) { return static_cast<uint8_t>((pixel >> shift) & 0xFF); }

}  // namespace

GlImage WithText(const GlImage& game, const CounterText& text) {
  GlImage image = game;
  const GlyphAtlas* atlas = CounterGlyphAtlas();
  if (!atlas) return image;
  TextQuad quads[kMaxTextQuads];
  const int count = LayoutText(*atlas, text, 1.0f, 1.0f, quads);
  const int colour[3] = {GetRValue(kCounterColour), GetGValue(kCounterColour), GetBValue(kCounterColour)};
  for (int q = 0; q < count; ++q) {
    const TextQuad& quad = quads[q];
    const int u0 = static_cast<int>(std::lround(quad.u0 * atlas->width()));
    const int v0 = static_cast<int>(std::lround(quad.v0 * atlas->height()));
    const int x0 = static_cast<int>(quad.x0), y0 = static_cast<int>(quad.y0);
    for (int y = y0; y < static_cast<int>(quad.y1); ++y) {
      for (int x = x0; x < static_cast<int>(quad.x1); ++x) {
        if (x < 0 || y < 0 || x >= image.width || y >= image.height) continue;
        const float alpha = atlas->coverage()[(v0 + y - y0) * atlas->width() + u0 + x - x0] / 255.0f;
        uint32_t& pixel = image.pixels[static_cast<size_t>(y) * image.width + x];
        uint32_t blended = pixel & 0xFF000000u;
        for (int c = 0; c < 3; ++c) {
          const float value = colour[c] * alpha + Channel(pixel, 8 * c) * (1.0f - alpha);
          blended |= static_cast<uint32_t>(std::lround(value)) << (8 * c);
        }
        pixel = blended;
      }
    }
  }
  return image;
}

RECT TextBox(const CounterText& text) {
  RECT box = {0, 0, 0, 0};
  const GlyphAtlas* atlas = CounterGlyphAtlas();
  if (!atlas) return box;
  TextQuad quads[kMaxTextQuads];
  const int count = LayoutText(*atlas, text, 1.0f, 1.0f, quads);
  for (int q = 0; q < count; ++q) {
    const RECT quad = {static_cast<LONG>(quads[q].x0), static_cast<LONG>(quads[q].y0), static_cast<LONG>(quads[q].x1),
                       static_cast<LONG>(quads[q].y1)};
    if (q == 0) {
      box = quad;
    } else {
      UnionRect(&box, &box, &quad);
    }
  }
  return box;
}

ImageDifference Compare(const GlImage& expected, const GlImage& after, int tolerance, const RECT* outside) {
  ImageDifference difference;
  if (expected.width != after.width || expected.height != after.height) {
    difference.count = -1;
    return difference;
  }
  for (int y = 0; y < after.height; ++y) {
    for (int x = 0; x < after.width; ++x) {
      if (outside && x >= outside->left && x < outside->right && y >= outside->top && y < outside->bottom) continue;
      bool differs = false;
      for (int c = 0; c < 3; ++c) {
        differs = differs || std::abs(Channel(expected.At(x, y), 8 * c) - Channel(after.At(x, y), 8 * c)) > tolerance;
      }
      if (!differs) continue;
      if (difference.count++ == 0) difference.first = {x, y};
    }
  }
  return difference;
}

CounterText CounterTextOf(int measured, int rate) {
  CounterText text{};
  text.count = 2;
  text.lines[0] = {kCounterX, kCounterY, 0, {}};
  text.lines[0].length = snprintf(text.lines[0].text, 8, "%i", measured);
  text.lines[1] = {kRateLineX, kRateLineY, 0, {}};
  text.lines[1].length = snprintf(text.lines[1].text, sizeof text.lines[1].text, "New FPS: %i", rate);
  return text;
}
