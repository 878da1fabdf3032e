#include "d3d_frame_text.h"

#include <cstring>

int FrameTextVertices(const GlyphAtlas& atlas, const CounterText& text, const TargetMapping& mapping,
                      FrameTextVertex* vertices) {
  TextCorner corners[kMaxTextCorners];
  const int n = TextTriangles(atlas, text, mapping, {1.0f, -0.5f, 1.0f, -0.5f}, corners);
  for (int i = 0; i < n; ++i) {
    const TextCorner& c = corners[i];
    vertices[i] = {c.x, c.y, 0, 1, kFrameTextColour, c.u, c.v};
  }
  return n;
}

void FillAtlasTexels(const GlyphAtlas& atlas, void* bits, int pitch) {
  const uint8_t* coverage = atlas.coverage();
  for (int y = 0; y < atlas.height(); ++y) {
    auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(bits) + y * pitch);
    const uint8_t* from = coverage + y * atlas.width();
    for (int x = 0; x < atlas.width(); ++x) row[x] = (static_cast<uint32_t>(from[x]) << 24) | 0x00FFFFFFu;
  }
}

namespace {

BOOL WINAPI InitializeSection(PINIT_ONCE, PVOID section, PVOID*) {
  InitializeCriticalSection(static_cast<CRITICAL_SECTION*>(section));
  return TRUE;
}

}  // namespace

void FrameTextLock::Enter() {
  InitOnceExecuteOnce(&once_, InitializeSection, &section_, nullptr);
  EnterCriticalSection(&section_);
}

RECT FrameTextBox(const FrameTextVertex* vertices, int count, UINT width, UINT height) {
  if (count <= 0) return RECT{};
  float left = vertices[0].x, top = vertices[0].y, right = left, bottom = top;
  for (int i = 1; i < count; ++i) {
    left = vertices[i].x < left ? vertices[i].x : left;
    right = vertices[i].x > right ? vertices[i].x : right;
    top = vertices[i].y < top ? vertices[i].y : top;
    bottom = vertices[i].y > bottom ? vertices[i].y : bottom;
  }
  const auto clamp = [](float value, UINT limit) {
    return value < 0 ? 0L : value > static_cast<float>(limit) ? static_cast<LONG>(limit) : static_cast<LONG>(value);
  };
  RECT box{clamp(left - 1, width), clamp(top - 1, height), clamp(right + 2, width), clamp(bottom + 2, height)};
  if (box.right <= box.left || box.bottom <= box.top) return RECT{};
  return box;
}
