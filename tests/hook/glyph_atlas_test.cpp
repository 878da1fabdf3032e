// The frame text's atlas and layout against GDI's own TextOut of the same
// lines: drawn from the atlas, the text must be what the window got.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "glyph_atlas.h"

namespace {

constexpr int kCanvasWidth = 400, kCanvasHeight = 120;

// Coverage of text drawn by GDI the way the counter draws it.
std::vector<uint8_t> GdiCoverage(const OverlayText& text) {
  std::vector<uint8_t> coverage(kCanvasWidth * kCanvasHeight);
  HDC context = CreateCompatibleDC(nullptr);
  BITMAPINFO info{};
  info.bmiHeader = {sizeof info.bmiHeader, kCanvasWidth, -kCanvasHeight, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
  uint32_t* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(context, &info, DIB_RGB_COLORS, reinterpret_cast<void**>(&bits), nullptr, 0);
  HGDIOBJ savedBitmap = SelectObject(context, bitmap);
  HFONT font = CreateOverlayFont();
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
std::vector<uint8_t> AtlasCoverage(const GlyphAtlas& atlas, const OverlayText& text) {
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

OverlayText Lines(const char* counter, const char* rateLine) {
  OverlayText text{};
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

TEST(GlyphAtlas, FrameTextIsWhatTextOutDrawsOnTheWindow) {
  GlyphAtlas atlas;
  HFONT font = CreateOverlayFont();
  ASSERT_TRUE(atlas.Build(font));
  DeleteObject(font);
  EXPECT_EQ(atlas.height() & (atlas.height() - 1), 0) << "a power of two";

  const OverlayText cases[] = {Lines("30", nullptr), Lines("9999999", nullptr), Lines(nullptr, "New FPS: 100"),
                               Lines("0", "New FPS: 1")};
  for (const OverlayText& text : cases) {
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
  const GlyphAtlas* atlas = OverlayGlyphAtlas();
  ASSERT_NE(atlas, nullptr);
  TextQuad quads[kMaxTextQuads];
  ASSERT_EQ(LayoutText(*atlas, Lines("1 2", nullptr), 1.0f, 1.0f, quads), 2);
  const float step = static_cast<float>(atlas->Cell('1').advance + atlas->Cell(' ').advance);
  EXPECT_FLOAT_EQ(quads[1].x0 - quads[0].x0, step);
  EXPECT_FLOAT_EQ(quads[0].x0, -static_cast<float>(GlyphAtlas::kPad));

  // 'z' is not in the atlas: no quad, a space's step.
  ASSERT_EQ(LayoutText(*atlas, Lines("1z2", nullptr), 1.0f, 1.0f, quads), 2);
  EXPECT_FLOAT_EQ(quads[1].x0 - quads[0].x0, step);

  TextQuad scaled[kMaxTextQuads];
  ASSERT_EQ(LayoutText(*atlas, Lines(nullptr, "New FPS: 60"), 2.0f, 0.5f, scaled), 9);
  ASSERT_EQ(LayoutText(*atlas, Lines(nullptr, "New FPS: 60"), 1.0f, 1.0f, quads), 9);
  EXPECT_FLOAT_EQ(scaled[3].x1, quads[3].x1 * 2.0f);
  EXPECT_FLOAT_EQ(scaled[3].y0, quads[3].y0 * 0.5f);
  EXPECT_EQ(LayoutText(*atlas, OverlayText{}, 1.0f, 1.0f, quads), 0);
}

}  // namespace
