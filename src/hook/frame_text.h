// What the frame text of every API shares: the benchmark's switch to GDI,
// where the window's pixels land on the presented target, and the lines'
// quads as two triangles each in the API's own coordinates.
#pragma once

#include <windows.h>

#include "glyph_atlas.h"

// Set by the benchmark in its own process to time the GDI counter against
// the frame text; alone in a section of its own so that the benchmark finds
// it without an export. Nothing in the product writes it. Every API's frame
// text draws nothing while it is set.
extern volatile LONG frameTextOff;
constexpr char kFrameTextOffSection[8] = ".pmgdi";

// Window pixels to target pixels: the present's source rectangle (the whole
// target when none) is stretched over its destination rectangle (the
// window's client area when none).
struct TargetMapping {
  float scaleX = 1, scaleY = 1, offsetX = 0, offsetY = 0;
};
TargetMapping MapWindowToBackBuffer(UINT bufferWidth, UINT bufferHeight, HWND window, const RECT* sourceRect,
                                    const RECT* destRect);

// One corner of a text triangle: position in the API's coordinates, atlas
// coordinates.
struct TextCorner {
  float x, y, u, v;
};
constexpr int kMaxTextCorners = kMaxTextQuads * 6;

// From target pixels to the API's coordinates: x * scaleX + addX (likewise
// y), after the mapping.
struct CornerSpace {
  float scaleX, addX, scaleY, addY;
};
// Pixels of a width x height target in clip space with y up (Direct3D 10-12)
// or y down (Vulkan).
CornerSpace ClipSpaceYUp(UINT width, UINT height);
CornerSpace ClipSpaceYDown(UINT width, UINT height);

// The lines laid out for mapping, each quad as two triangles (top left, top
// right, bottom left; bottom left, top right, bottom right) in space.
// Returns the corner count, at most kMaxTextCorners (0: nothing to draw).
int TextTriangles(const GlyphAtlas& atlas, const CounterText& text, const TargetMapping& mapping,
                  const CornerSpace& space, TextCorner* corners);
