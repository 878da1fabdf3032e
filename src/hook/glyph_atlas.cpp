#include "glyph_atlas.h"

#include <windows.h>

#include <cstring>

namespace {

// A DIB section the cells are drawn into, white on black, then read back.
class GlyphCanvas {
 public:
  GlyphCanvas(int width, int height) : width_(width), height_(height) {
    context_ = CreateCompatibleDC(nullptr);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;  // top-down rows
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    if (context_)
      bitmap_ = CreateDIBSection(context_, &info, DIB_RGB_COLORS, reinterpret_cast<void**>(&bits_), nullptr, 0);
    if (bitmap_) saved_ = SelectObject(context_, bitmap_);
  }
  ~GlyphCanvas() {
    if (saved_) SelectObject(context_, saved_);
    if (bitmap_) DeleteObject(bitmap_);
    if (context_) DeleteDC(context_);
  }
  GlyphCanvas(const GlyphCanvas&) = delete;
  GlyphCanvas& operator=(const GlyphCanvas&) = delete;

  HDC context() const { return bitmap_ ? context_ : nullptr; }
  // The brightest channel of texel (x, y): the text's coverage.
  uint8_t Coverage(int x, int y) const {
    const uint32_t texel = bits_[y * width_ + x];
    uint8_t value = texel & 0xFF;
    for (int shift = 8; shift <= 16; shift += 8) {
      const uint8_t channel = (texel >> shift) & 0xFF;
      if (channel > value) value = channel;
    }
    return value;
  }
  int height() const { return height_; }

 private:
  int width_;
  int height_;
  HDC context_ = nullptr;
  HBITMAP bitmap_ = nullptr;
  HGDIOBJ saved_ = nullptr;
  uint32_t* bits_ = nullptr;
};

}  // namespace

bool GlyphAtlas::Build(HFONT font) {
  height_ = 0;
  if (!font) return false;
  GlyphCanvas canvas(kWidth, kMaxHeight);
  HDC context = canvas.context();
  if (!context) return false;
  const HGDIOBJ savedFont = SelectObject(context, font);
  TEXTMETRICW metrics{};
  const bool measured = GetTextMetricsW(context, &metrics) != 0;
  SetTextColor(context, RGB(255, 255, 255));
  SetBkColor(context, RGB(0, 0, 0));
  SetBkMode(context, OPAQUE);
  RECT all = {0, 0, kWidth, kMaxHeight};
  FillRect(context, &all, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));

  const int cellHeight = measured ? metrics.tmHeight + 2 * kPad : 0;
  int x = 0, y = 0;
  bool fits = measured && cellHeight <= kMaxHeight;
  GlyphCell cells[128] = {};
  for (const char* c = kCharacters; fits && *c; ++c) {
    SIZE extent{};
    if (!GetTextExtentPoint32A(context, c, 1, &extent)) {
      fits = false;
      break;
    }
    const int cellWidth = extent.cx + 2 * kPad;
    if (x + cellWidth > kWidth) {
      x = 0;
      y += cellHeight;
    }
    if (y + cellHeight > kMaxHeight || cellWidth > kWidth) {
      fits = false;
      break;
    }
    // Transparent background: one cell's overhang must not erase its neighbour.
    SetBkMode(context, TRANSPARENT);
    TextOutA(context, x + kPad, y + kPad, c, 1);
    cells[static_cast<unsigned char>(*c)] = {static_cast<uint16_t>(x),
                                             static_cast<uint16_t>(y),
                                             static_cast<uint16_t>(cellWidth),
                                             static_cast<uint16_t>(cellHeight),
                                             static_cast<int16_t>(extent.cx),
                                             true,
                                             0,
                                             0,
                                             0,
                                             0};
    x += cellWidth;
  }
  GdiFlush();
  SelectObject(context, savedFont);
  if (!fits) return false;

  const int used = y + cellHeight;
  // A power of two, which every API's textures take.
  int height = 1;
  while (height < used) height *= 2;
  for (int row = 0; row < height; ++row) {
    for (int column = 0; column < kWidth; ++column) {
      coverage_[row * kWidth + column] = row < used ? canvas.Coverage(column, row) : 0;
    }
  }
  for (GlyphCell& cell : cells) {
    if (cell.present) FindInk(cell);
  }
  std::memcpy(cells_, cells, sizeof cells_);
  missing_ = {0, 0, 0, 0, cells_[static_cast<unsigned char>(' ')].advance, false, 0, 0, 0, 0};
  lineHeight_ = metrics.tmHeight;
  height_ = height;
  return true;
}

void GlyphAtlas::FindInk(GlyphCell& cell) const {
  int left = cell.width, top = cell.height, right = 0, bottom = 0;
  for (int y = 0; y < cell.height; ++y) {
    const uint8_t* row = coverage_ + (cell.y + y) * kWidth + cell.x;
    for (int x = 0; x < cell.width; ++x) {
      if (row[x] == 0) continue;
      if (x < left) left = x;
      if (x >= right) right = x + 1;
      if (y < top) top = y;
      bottom = y + 1;
    }
  }
  if (right == 0) left = top = bottom = 0;
  cell.inkLeft = static_cast<uint16_t>(left);
  cell.inkTop = static_cast<uint16_t>(top);
  cell.inkRight = static_cast<uint16_t>(right);
  cell.inkBottom = static_cast<uint16_t>(bottom);
}

const GlyphCell& GlyphAtlas::Cell(char c) const {
  const unsigned char index = static_cast<unsigned char>(c);
  return index < 128 && cells_[index].present ? cells_[index] : missing_;
}

int LayoutText(const GlyphAtlas& atlas, const CounterText& text, float scaleX, float scaleY, TextQuad* quads) {
  int count = 0;
  if (!atlas.built()) return 0;
  const float texelU = 1.0f / static_cast<float>(atlas.width());
  const float texelV = 1.0f / static_cast<float>(atlas.height());
  const int marginX = scaleX == 1.0f ? 0 : 1, marginY = scaleY == 1.0f ? 0 : 1;
  for (int i = 0; i < text.count && i < 2; ++i) {
    const CounterLine& line = text.lines[i];
    int pen = line.x;
    for (int k = 0; k < line.length && k < static_cast<int>(sizeof line.text); ++k) {
      const char c = line.text[k];
      const GlyphCell& cell = atlas.Cell(c);
      if (cell.present && cell.inkRight > 0 && count < kMaxTextQuads) {
        // Texels from the cell's origin; the margin stays inside the cell.
        const int inkLeft = cell.inkLeft > marginX ? cell.inkLeft - marginX : 0;
        const int inkTop = cell.inkTop > marginY ? cell.inkTop - marginY : 0;
        const int inkRight = cell.inkRight + marginX < cell.width ? cell.inkRight + marginX : cell.width;
        const int inkBottom = cell.inkBottom + marginY < cell.height ? cell.inkBottom + marginY : cell.height;
        const float left = static_cast<float>(pen - GlyphAtlas::kPad);
        const float top = static_cast<float>(line.y - GlyphAtlas::kPad);
        quads[count++] = {(left + inkLeft) * scaleX,    (top + inkTop) * scaleY,      (left + inkRight) * scaleX,
                          (top + inkBottom) * scaleY,   (cell.x + inkLeft) * texelU,  (cell.y + inkTop) * texelV,
                          (cell.x + inkRight) * texelU, (cell.y + inkBottom) * texelV};
      }
      pen += cell.advance;
    }
  }
  return count;
}

namespace {

GlyphAtlas counterAtlas;
INIT_ONCE counterAtlasOnce = INIT_ONCE_STATIC_INIT;

BOOL WINAPI BuildCounterAtlas(PINIT_ONCE, PVOID, PVOID*) {
  HFONT font = CreateCounterFont();
  counterAtlas.Build(font);
  if (font) DeleteObject(font);
  return TRUE;
}

}  // namespace

const GlyphAtlas* CounterGlyphAtlas() {
  // Built once per process, by the first presenting thread that asks; a
  // second thread asking at the same moment waits for it.
  InitOnceExecuteOnce(&counterAtlasOnce, BuildCounterAtlas, nullptr, nullptr);
  return counterAtlas.built() ? &counterAtlas : nullptr;
}
