#include "d3d_frame_text.h"

#include <cstring>

__attribute__((section(".pmgdi"))) volatile LONG frameTextOff = 0;

TargetMapping MapWindowToBackBuffer(UINT bufferWidth, UINT bufferHeight, HWND window, const RECT* sourceRect,
                                    const RECT* destRect) {
  RECT source = {0, 0, static_cast<LONG>(bufferWidth), static_cast<LONG>(bufferHeight)};
  if (sourceRect) source = *sourceRect;
  RECT dest = source;
  if (destRect) {
    dest = *destRect;
  } else if (window) {
    RECT client{};
    if (GetClientRect(window, &client) && client.right > 0 && client.bottom > 0) dest = client;
  }
  TargetMapping mapping;
  const LONG destWidth = dest.right - dest.left, destHeight = dest.bottom - dest.top;
  if (destWidth <= 0 || destHeight <= 0) return mapping;
  mapping.scaleX = static_cast<float>(source.right - source.left) / static_cast<float>(destWidth);
  mapping.scaleY = static_cast<float>(source.bottom - source.top) / static_cast<float>(destHeight);
  mapping.offsetX = static_cast<float>(source.left) - static_cast<float>(dest.left) * mapping.scaleX;
  mapping.offsetY = static_cast<float>(source.top) - static_cast<float>(dest.top) * mapping.scaleY;
  return mapping;
}

int FrameTextVertices(const GlyphAtlas& atlas, const OverlayText& text, const TargetMapping& mapping,
                      FrameTextVertex* vertices) {
  TextQuad quads[kMaxTextQuads];
  const int count = LayoutText(atlas, text, mapping.scaleX, mapping.scaleY, quads);
  int n = 0;
  for (int i = 0; i < count; ++i) {
    const TextQuad& q = quads[i];
    const float x0 = q.x0 + mapping.offsetX - 0.5f, x1 = q.x1 + mapping.offsetX - 0.5f;
    const float y0 = q.y0 + mapping.offsetY - 0.5f, y1 = q.y1 + mapping.offsetY - 0.5f;
    const FrameTextVertex topLeft = {x0, y0, 0, 1, kFrameTextColour, q.u0, q.v0};
    const FrameTextVertex topRight = {x1, y0, 0, 1, kFrameTextColour, q.u1, q.v0};
    const FrameTextVertex bottomLeft = {x0, y1, 0, 1, kFrameTextColour, q.u0, q.v1};
    const FrameTextVertex bottomRight = {x1, y1, 0, 1, kFrameTextColour, q.u1, q.v1};
    vertices[n++] = topLeft;
    vertices[n++] = topRight;
    vertices[n++] = bottomLeft;
    vertices[n++] = bottomLeft;
    vertices[n++] = topRight;
    vertices[n++] = bottomRight;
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
