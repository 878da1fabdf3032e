// The counter's face rasterised once with GDI into an 8-bit coverage atlas,
// so that each API draws the same text into the frame as textured quads:
// same font, same cells, same places as TextOut on the window.
#pragma once

#include <cstdint>

#include "counter_api.h"

// One character's cell in the atlas: its whole TextOut cell (advance wide,
// the font's height tall) plus kPad texels of margin each side, so that
// glyph parts beyond the advance (a heavy face's overhang) are kept.
struct GlyphCell {
  uint16_t x;  // atlas texel of the cell's left edge, margin included
  uint16_t y;
  uint16_t width;  // margin included
  uint16_t height;
  int16_t advance;  // pen step, as GetTextExtentPoint32 gives it
  bool present;
  // The texels with any coverage, from the cell's origin: [inkLeft,
  // inkRight) x [inkTop, inkBottom), empty (inkRight 0) for a blank cell.
  uint16_t inkLeft, inkTop, inkRight, inkBottom;
};

class GlyphAtlas {
 public:
  static constexpr int kPad = 4;
  static constexpr int kWidth = 256;  // texels; the height follows the font
  // The characters the counter and the rate line are made of.
  static constexpr char kCharacters[] = " .0123456789-:FNPSew";

  // Rasterises font (the counter's face) with GDI; false when GDI refuses
  // or the cells do not fit kMaxHeight, and then nothing is kept.
  bool Build(HFONT font);
  bool built() const { return height_ > 0; }
  int width() const { return kWidth; }
  int height() const { return height_; }
  int lineHeight() const { return lineHeight_; }
  // Coverage 0..255 per texel, rows top to bottom, width() texels each.
  const uint8_t* coverage() const { return coverage_; }
  // The cell of c; a character the atlas lacks has present false and a
  // space's advance.
  const GlyphCell& Cell(char c) const;

 private:
  static constexpr int kMaxHeight = 256;
  // Fills cell's ink box from the coverage.
  void FindInk(GlyphCell& cell) const;
  GlyphCell cells_[128] = {};
  GlyphCell missing_ = {};
  uint8_t coverage_[kWidth * kMaxHeight] = {};
  int height_ = 0;
  int lineHeight_ = 0;
};

// One textured quad: window pixels (x right, y down, from the top left of
// the client area) and atlas coordinates normalised to 0..1.
struct TextQuad {
  float x0, y0, x1, y1;
  float u0, v0, u1, v1;
};

// Enough quads for the two lines of CounterText.
constexpr int kMaxTextQuads = 2 * 32;

// The quads of text's lines in atlas, scaled by scaleX/scaleY from window
// pixels into the target's pixels (1 when the back buffer is the window's
// size); a character the atlas lacks only moves the pen. Returns the count.
// Each quad covers only its cell's ink (a software rasteriser pays per
// blended pixel, and a heavy face's cells are mostly margin), one texel
// wider on an axis that is scaled, where filtering reaches the next texel:
// the pixels drawn are those the whole cells would draw.
int LayoutText(const GlyphAtlas& atlas, const CounterText& text, float scaleX, float scaleY, TextQuad* quads);

// This process's atlas of the counter's face, built on first use (on the
// presenting thread, never while the library loads); null when it cannot
// be built.
const GlyphAtlas* CounterGlyphAtlas();
