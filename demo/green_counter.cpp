#include "green_counter.h"

namespace {

constexpr int kRegionWidth = GreenCounter::kRegionWidth;
constexpr int kRegionHeight = GreenCounter::kRegionHeight;
constexpr int kCounterBottom = 48;  // the counter's font is 48 units high
constexpr int kRateLineTop = 50;

// Text drawn in pure green; the scene's colours never come near it.
bool IsGreen(DWORD pixel) {
  const int red = (pixel >> 16) & 0xFF, green = (pixel >> 8) & 0xFF, blue = pixel & 0xFF;
  return green >= 160 && red <= 96 && blue <= 96;
}

}  // namespace

GreenCounter::GreenCounter() {
  memoryDc_ = CreateCompatibleDC(nullptr);
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = kRegionWidth;
  info.bmiHeader.biHeight = -kRegionHeight;  // top-down rows
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  bitmap_ = CreateDIBSection(memoryDc_, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  pixels_ = static_cast<const DWORD*>(bits);
  if (memoryDc_ && bitmap_) previous_ = SelectObject(memoryDc_, bitmap_);
}

GreenCounter::~GreenCounter() {
  if (previous_) SelectObject(memoryDc_, previous_);
  if (bitmap_) DeleteObject(bitmap_);
  if (memoryDc_) DeleteDC(memoryDc_);
}

GreenCount GreenCounter::Count(HWND window) {
  GreenCount count;
  if (!previous_ || !pixels_) return count;
  HDC windowDc = GetDC(window);
  if (!windowDc) return count;
  const BOOL copied = BitBlt(memoryDc_, 0, 0, kRegionWidth, kRegionHeight, windowDc, 0, 0, SRCCOPY);
  ReleaseDC(window, windowDc);
  if (!copied) return count;
  GdiFlush();
  for (int y = 0; y < kRegionHeight; ++y) {
    const DWORD* row = pixels_ + y * kRegionWidth;
    int green = 0;
    for (int x = 0; x < kRegionWidth; ++x) green += IsGreen(row[x]) ? 1 : 0;
    if (y < kCounterBottom) count.counterLine += green;
    if (y >= kRateLineTop) count.rateLine += green;
  }
  return count;
}

GreenCount GreenCounter::CountRgba(const BYTE* rows, int pitch) {
  GreenCount count;
  for (int y = 0; y < kRegionHeight; ++y) {
    const BYTE* row = rows + y * pitch;
    int green = 0;
    for (int x = 0; x < kRegionWidth; ++x) {
      const BYTE* p = row + x * 4;
      green += IsGreen(static_cast<DWORD>(p[0]) << 16 | static_cast<DWORD>(p[1]) << 8 | p[2]) ? 1 : 0;
    }
    if (y < kCounterBottom) count.counterLine += green;
    if (y >= kRateLineTop) count.rateLine += green;
  }
  return count;
}
