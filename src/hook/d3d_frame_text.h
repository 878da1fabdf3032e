// What the Direct3D 8 and 9 frame text share: the per-device table of our
// resources, how the atlas fills a texture, and the counter's quads as
// pre-transformed vertices in back-buffer pixels.
//
// Our texture holds a reference to its device, so the game's last Release
// would leave the device alive. Each device's entry counts the references
// our resources add; the device's Release hook hands the resources back
// when the count it returns is exactly ours, and the device goes away in
// that same call, as the game meant.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>

#include "frame_text.h"
#include "glyph_atlas.h"

// One corner of a counter quad: XYZRHW | DIFFUSE | TEX1 in both APIs.
struct FrameTextVertex {
  float x, y, z, rhw;
  DWORD colour;
  float u, v;
};
constexpr DWORD kFrameTextFvf = 0x004 | 0x040 | 0x100;  // D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1
constexpr int kMaxFrameTextVertices = kMaxTextQuads * 6;
// kCounterColour as a D3DCOLOR, opaque: the texture's alpha is the coverage.
constexpr DWORD kFrameTextColour =
    0xFF000000u | (GetRValue(kCounterColour) << 16) | (GetGValue(kCounterColour) << 8) | GetBValue(kCounterColour);

// The lines' quads as two triangles each, in back-buffer pixels moved by
// half a pixel (Direct3D 8 and 9 put pixel centres on whole coordinates) so
// that each texel lands on one pixel. Returns the vertex count (0: nothing
// to draw, or no atlas).
int FrameTextVertices(const GlyphAtlas& atlas, const CounterText& text, const TargetMapping& mapping,
                      FrameTextVertex* vertices);

// The back-buffer pixels that count vertices cover, a pixel wider on each
// side for the filter, within a buffer of width x height; empty when none.
RECT FrameTextBox(const FrameTextVertex* vertices, int count, UINT width, UINT height);

// Writes the atlas into locked A8R8G8B8 rows: white, alpha = coverage.
void FillAtlasTexels(const GlyphAtlas& atlas, void* bits, int pitch);

// A reentrant lock made on first use: the device's Release hook may run
// inside a call we make while holding it.
class FrameTextLock {
 public:
  void Enter();
  void Leave() { LeaveCriticalSection(&section_); }

 private:
  INIT_ONCE once_ = INIT_ONCE_STATIC_INIT;
  CRITICAL_SECTION section_;
};

// Per device: the API's Resources (a texture, a state block) and the device
// references they hold. Resources needs Release(device), ReleaseForReset()
// (giving back the references dropped) and a default state of nothing made.
template <typename Resources, int N = 8>
class FrameTextDevices {
 public:
  // The device's entry, made when absent; null when the table is full.
  // Call between Enter and Leave.
  Resources* Find(void* device) {
    Entry* free = nullptr;
    for (Entry& entry : entries_) {
      if (entry.device == device) return &entry.resources;
      if (!entry.device && !free) free = &entry;
    }
    if (!free) return nullptr;
    *free = Entry{device, Resources{}};
    return &free->resources;
  }
  // The device's entry, or null; between Enter and Leave.
  Resources* Existing(void* device) {
    for (Entry& entry : entries_) {
      if (entry.device == device) return &entry.resources;
    }
    return nullptr;
  }
  void Enter() { lock_.Enter(); }
  void Leave() { lock_.Leave(); }

  // Before the game's Reset: what does not survive it goes.
  void BeforeReset(void* device) {
    lock_.Enter();
    for (Entry& entry : entries_) {
      if (entry.device == device) entry.resources.ReleaseForReset();
    }
    lock_.Leave();
  }

  // After a Release of device that left count references: when they are
  // exactly ours, ours go too (and the device with them). True then. A
  // device gone without anything of ours (nothing could be made) leaves
  // its entry free.
  bool Released(void* device, ULONG count) {
    lock_.Enter();
    Resources taken{};
    bool last = false;
    for (Entry& entry : entries_) {
      if (entry.device != device) continue;
      if (count == 0) {
        entry = Entry{};
      } else if (entry.resources.held() == count) {
        taken = entry.resources;
        entry = Entry{};
        last = true;
      }
    }
    lock_.Leave();
    // Outside the lock: our releases end in the device's own destruction,
    // through the Release hook again (which then finds no entry).
    if (last) taken.Release();
    return last;
  }

 private:
  struct Entry {
    void* device = nullptr;
    Resources resources{};
  };
  Entry entries_[N];
  FrameTextLock lock_;
};

// The references device holds now, counted with an AddRef and a Release.
template <typename Device>
ULONG DeviceReferences(Device* device) {
  device->AddRef();
  return device->Release();
}

// The chain's FrameText for one API (src/hook/d3d_chain.h), declared over the
// device type alone so that the chain's file needs no more of the API's
// frame text; defined in d3d_frame_text_impl.h and instantiated in the
// API's own frame text file.
template <typename Device, typename Surface, size_t kRelease, size_t kReset>
struct D3DFrameText {
  static constexpr size_t kReleaseSlot = kRelease;
  static constexpr size_t kResetSlot = kReset;
  // Whether the device's Release and Reset are hooked: without them nothing is made.
  static void Allow(bool allowed);
  // Draws text into device's back buffer for a present of sourceRect onto
  // destRect of window (nulls: the whole of each); the game's state is as it
  // was afterwards. False when nothing was drawn (a lost device, no atlas, a
  // call that failed): GDI draws the text then.
  static bool Draw(Device* device, const CounterText& text, HWND window, const RECT* sourceRect, const RECT* destRect);
  // Draw into target, a back buffer of device's other than its own (an
  // additional swap chain's) whose chain swaps with swapEffect (0: unknown,
  // nothing is kept).
  static bool DrawInto(Device* device, Surface* target, DWORD swapEffect, const CounterText& text, HWND window,
                       const RECT* sourceRect, const RECT* destRect);
  // Right after the real present of a frame Draw drew into: where the swap
  // effect keeps the back buffer (a copy swap), the pixels under the text
  // are put back, so that a game reading its back buffer finds its own.
  // target: DrawInto's, or null for the device's own back buffer.
  static void Presented(Device* device, Surface* target = nullptr);
  // The swap effect of device's parameters, at its creation and each Reset.
  static void Parameters(Device* device, DWORD swapEffect);
  static void BeforeReset(Device* device);
  static bool Released(Device* device, ULONG count);
};
