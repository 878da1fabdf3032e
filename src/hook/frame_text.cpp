#include "frame_text.h"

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

CornerSpace ClipSpaceYUp(UINT width, UINT height) {
  return {2.0f / static_cast<float>(width), -1.0f, -2.0f / static_cast<float>(height), 1.0f};
}

CornerSpace ClipSpaceYDown(UINT width, UINT height) {
  return {2.0f / static_cast<float>(width), -1.0f, 2.0f / static_cast<float>(height), -1.0f};
}

int TextTriangles(const GlyphAtlas& atlas, const CounterText& text, const TargetMapping& mapping,
                  const CornerSpace& space, TextCorner* corners) {
  TextQuad quads[kMaxTextQuads];
  const int count = LayoutText(atlas, text, mapping.scaleX, mapping.scaleY, quads);
  int n = 0;
  for (int i = 0; i < count; ++i) {
    const TextQuad& q = quads[i];
    const float x0 = (q.x0 + mapping.offsetX) * space.scaleX + space.addX;
    const float x1 = (q.x1 + mapping.offsetX) * space.scaleX + space.addX;
    const float y0 = (q.y0 + mapping.offsetY) * space.scaleY + space.addY;
    const float y1 = (q.y1 + mapping.offsetY) * space.scaleY + space.addY;
    const TextCorner topLeft{x0, y0, q.u0, q.v0}, topRight{x1, y0, q.u1, q.v0};
    const TextCorner bottomLeft{x0, y1, q.u0, q.v1}, bottomRight{x1, y1, q.u1, q.v1};
    corners[n++] = topLeft;
    corners[n++] = topRight;
    corners[n++] = bottomLeft;
    corners[n++] = bottomLeft;
    corners[n++] = topRight;
    corners[n++] = bottomRight;
  }
  return n;
}
