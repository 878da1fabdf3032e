// The frame text's atlas and layout against GDI's own TextOut of the same
// lines: drawn from the atlas, the text must be what the window got.
#include <windows.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "glyph_atlas.h"

namespace {

constexpr int kCanvasWidth = 400, kCanvasHeight = 120;

// Coverage of text drawn by GDI the way the counter draws it.
std::vector<uint8_t> GdiCoverage(const CounterText& text) {
  std::vector<uint8_t> coverage(kCanvasWidth * kCanvasHeight);
  HDC context = CreateCompatibleDC(nullptr);
  BITMAPINFO info{};
  info.bmiHeader = {sizeof info.bmiHeader, kCanvasWidth, -kCanvasHeight, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
  uint32_t* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(context, &info, DIB_RGB_COLORS, reinterpret_cast<void**>(&bits), nullptr, 0);
  HGDIOBJ savedBitmap = SelectObject(context, bitmap);
  HFONT font = CreateCounterFont();
  HGDIOBJ savedFont = SelectObject(context, font);
  SetTextColor(context, RGB(255, 255, 255));
  SetBkMode(context, TRANSPARENT);
  for (int i = 0; i < text.count; ++i) {
    TextOutA(context, text.lines[i].x, text.lines[i].y, text.lines[i].text, text.lines[i].length);
  }
  GdiFlush();
  for (int i = 0; i < kCanvasWidth * kCanvasHeight; ++i) coverage[i] = bits[i] & 0xFF;
  SelectObject(context, savedFont);
  DeleteObject(font);
  SelectObject(context, savedBitmap);
  DeleteObject(bitmap);
  DeleteDC(context);
  return coverage;
}

// The same lines composed from the atlas's quads, texel for pixel.
std::vector<uint8_t> AtlasCoverage(const GlyphAtlas& atlas, const CounterText& text) {
  std::vector<uint8_t> coverage(kCanvasWidth * kCanvasHeight);
  TextQuad quads[kMaxTextQuads];
  const int count = LayoutText(atlas, text, 1.0f, 1.0f, quads);
  for (int q = 0; q < count; ++q) {
    const TextQuad& quad = quads[q];
    const int u0 = static_cast<int>(quad.u0 * atlas.width() + 0.5f);
    const int v0 = static_cast<int>(quad.v0 * atlas.height() + 0.5f);
    for (int y = static_cast<int>(quad.y0); y < static_cast<int>(quad.y1); ++y) {
      for (int x = static_cast<int>(quad.x0); x < static_cast<int>(quad.x1); ++x) {
        if (x < 0 || y < 0 || x >= kCanvasWidth || y >= kCanvasHeight) continue;
        const int u = u0 + x - static_cast<int>(quad.x0), v = v0 + y - static_cast<int>(quad.y0);
        uint8_t& pixel = coverage[y * kCanvasWidth + x];
        pixel = std::max(pixel, atlas.coverage()[v * atlas.width() + u]);
      }
    }
  }
  return coverage;
}

CounterText Lines(const char* counter, const char* rateLine) {
  CounterText text{};
  if (counter) {
    text.lines[text.count] = {0, 0, static_cast<int>(strlen(counter)), {}};
    strcpy(text.lines[text.count++].text, counter);
  }
  if (rateLine) {
    text.lines[text.count] = {0, 50, static_cast<int>(strlen(rateLine)), {}};
    strcpy(text.lines[text.count++].text, rateLine);
  }
  return text;
}

// The quads of whole cells, margins and all, as a layout without the ink
// boxes would give them.
int WholeCellQuads(const GlyphAtlas& atlas, const CounterText& text, float scaleX, float scaleY, TextQuad* quads) {
  int count = 0;
  for (int i = 0; i < text.count; ++i) {
    int pen = text.lines[i].x;
    for (int k = 0; k < text.lines[i].length; ++k) {
      const GlyphCell& cell = atlas.Cell(text.lines[i].text[k]);
      if (cell.present) {
        const float left = static_cast<float>(pen - GlyphAtlas::kPad);
        const float top = static_cast<float>(text.lines[i].y - GlyphAtlas::kPad);
        quads[count++] = {left * scaleX,
                          top * scaleY,
                          (left + cell.width) * scaleX,
                          (top + cell.height) * scaleY,
                          static_cast<float>(cell.x) / atlas.width(),
                          static_cast<float>(cell.y) / atlas.height(),
                          static_cast<float>(cell.x + cell.width) / atlas.width(),
                          static_cast<float>(cell.y + cell.height) / atlas.height()};
      }
      pen += cell.advance;
    }
  }
  return count;
}

// What a rasteriser draws of the quads: each pixel whose centre is inside a
// quad takes the atlas bilinearly filtered at its interpolated coordinates
// (clamped at the atlas's edges); overlapping quads keep the larger.
std::vector<float> Rasterise(const GlyphAtlas& atlas, const TextQuad* quads, int count, int width, int height) {
  std::vector<float> drawn(width * height);
  auto texel = [&](int u, int v) {
    u = std::min(std::max(u, 0), atlas.width() - 1);
    v = std::min(std::max(v, 0), atlas.height() - 1);
    return static_cast<float>(atlas.coverage()[v * atlas.width() + u]);
  };
  for (int q = 0; q < count; ++q) {
    const TextQuad& quad = quads[q];
    for (int y = std::max(0, static_cast<int>(std::ceil(quad.y0 - 0.5f))); y < height; ++y) {
      const float cy = y + 0.5f;
      if (cy >= quad.y1) break;
      const float v = (quad.v0 + (cy - quad.y0) / (quad.y1 - quad.y0) * (quad.v1 - quad.v0)) * atlas.height() - 0.5f;
      for (int x = std::max(0, static_cast<int>(std::ceil(quad.x0 - 0.5f))); x < width; ++x) {
        const float cx = x + 0.5f;
        if (cx >= quad.x1) break;
        const float u = (quad.u0 + (cx - quad.x0) / (quad.x1 - quad.x0) * (quad.u1 - quad.u0)) * atlas.width() - 0.5f;
        const int u0 = static_cast<int>(std::floor(u)), v0 = static_cast<int>(std::floor(v));
        const float fu = u - u0, fv = v - v0;
        const float value = (texel(u0, v0) * (1 - fu) + texel(u0 + 1, v0) * fu) * (1 - fv) +
                            (texel(u0, v0 + 1) * (1 - fu) + texel(u0 + 1, v0 + 1) * fu) * fv;
        float& pixel = drawn[y * width + x];
        pixel = std::max(pixel, value);
      }
    }
  }
  return drawn;
}

TEST(GlyphAtlas, QuadsCutToTheInkDrawWhatWholeCellsDraw) {
  const GlyphAtlas* atlas = CounterGlyphAtlas();
  ASSERT_NE(atlas, nullptr);
  const CounterText text = Lines("90", "New FPS: 1234567");
  struct Scale {
    float x, y;
  };
  for (const Scale scale : {Scale{1.0f, 1.0f}, Scale{2.0f, 0.5f}, Scale{1.37f, 1.0f}, Scale{0.8f, 1.6f}}) {
    SCOPED_TRACE(testing::Message() << scale.x << " x " << scale.y);
    TextQuad whole[kMaxTextQuads], cut[kMaxTextQuads];
    const int wholeCount = WholeCellQuads(*atlas, text, scale.x, scale.y, whole);
    const int cutCount = LayoutText(*atlas, text, scale.x, scale.y, cut);
    EXPECT_EQ(cutCount, wholeCount - 2) << "the spaces' cells drop out";
    float wholeArea = 0, cutArea = 0;
    for (int i = 0; i < wholeCount; ++i) wholeArea += (whole[i].x1 - whole[i].x0) * (whole[i].y1 - whole[i].y0);
    for (int i = 0; i < cutCount; ++i) cutArea += (cut[i].x1 - cut[i].x0) * (cut[i].y1 - cut[i].y0);
    EXPECT_LT(cutArea, wholeArea * 0.7f) << "most of a cell is margin";

    const int width = static_cast<int>(kCanvasWidth * scale.x), height = static_cast<int>(kCanvasHeight * scale.y);
    const std::vector<float> a = Rasterise(*atlas, whole, wholeCount, width, height);
    const std::vector<float> b = Rasterise(*atlas, cut, cutCount, width, height);
    int lit = 0, differ = 0;
    for (size_t i = 0; i < a.size(); ++i) {
      if (a[i] > 128) ++lit;
      if (std::fabs(a[i] - b[i]) > 0.5f) ++differ;
    }
    EXPECT_GT(lit, 100);
    EXPECT_EQ(differ, 0) << "pixels that differ, of " << lit << " lit";
  }
}

TEST(GlyphAtlas, FrameTextIsWhatTextOutDrawsOnTheWindow) {
  GlyphAtlas atlas;
  HFONT font = CreateCounterFont();
  ASSERT_TRUE(atlas.Build(font));
  DeleteObject(font);
  EXPECT_EQ(atlas.height() & (atlas.height() - 1), 0) << "a power of two";

  const CounterText cases[] = {Lines("30", nullptr), Lines("9999999", nullptr), Lines(nullptr, "New FPS: 100"),
                               Lines("0", "New FPS: 1"), Lines("141", "New FPS: 59.94")};
  for (const CounterText& text : cases) {
    SCOPED_TRACE(text.lines[0].text);
    const std::vector<uint8_t> gdi = GdiCoverage(text), frame = AtlasCoverage(atlas, text);
    int lit = 0, off = 0;
    for (size_t i = 0; i < gdi.size(); ++i) {
      if (gdi[i] > 128) ++lit;
      if (std::abs(gdi[i] - frame[i]) > 64) ++off;
    }
    EXPECT_GT(lit, 100) << "GDI drew the text";
    // Only where neighbouring cells overlap may the two differ.
    EXPECT_LT(off, lit / 50) << "pixels that differ, of " << lit << " lit";
  }
}

TEST(GlyphAtlas, LayoutScalesSkipsSpacesAndMovesThePenOverUnknownCharacters) {
  const GlyphAtlas* atlas = CounterGlyphAtlas();
  ASSERT_NE(atlas, nullptr);
  TextQuad quads[kMaxTextQuads];
  ASSERT_EQ(LayoutText(*atlas, Lines("1 2", nullptr), 1.0f, 1.0f, quads), 2);
  const float step = static_cast<float>(atlas->Cell('1').advance + atlas->Cell(' ').advance);
  EXPECT_FLOAT_EQ(quads[1].x0 - quads[0].x0, step + atlas->Cell('2').inkLeft - atlas->Cell('1').inkLeft);
  EXPECT_FLOAT_EQ(quads[0].x0, static_cast<float>(atlas->Cell('1').inkLeft - GlyphAtlas::kPad));

  // 'z' is not in the atlas: no quad, a space's step.
  ASSERT_EQ(LayoutText(*atlas, Lines("1z2", nullptr), 1.0f, 1.0f, quads), 2);
  EXPECT_FLOAT_EQ(quads[1].x0 - quads[0].x0, step + atlas->Cell('2').inkLeft - atlas->Cell('1').inkLeft);

  TextQuad scaled[kMaxTextQuads];
  ASSERT_EQ(LayoutText(*atlas, Lines(nullptr, "New FPS: 60"), 2.0f, 0.5f, scaled), 9);
  ASSERT_EQ(LayoutText(*atlas, Lines(nullptr, "New FPS: 60"), 1.0f, 1.0f, quads), 9);
  // One texel more of ink each side on a scaled axis, for the filter.
  EXPECT_FLOAT_EQ(scaled[3].x1, (quads[3].x1 + 1) * 2.0f);
  EXPECT_FLOAT_EQ(scaled[3].y0, (quads[3].y0 - 1) * 0.5f);
  EXPECT_EQ(LayoutText(*atlas, CounterText{}, 1.0f, 1.0f, quads), 0);
}

}  // namespace
