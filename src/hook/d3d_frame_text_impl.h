// The Direct3D 8 and 9 frame text over the API's types: per device one
// atlas texture and one state block recorded from exactly the states our
// quads set, captured before our quads
// and applied after them; what a block leaves out, or what our draw
// changes before the block could put it back in order, the API's Saved
// keeps and sets back by hand.
//
// Included only by each API's frame text file (d3d8.h and d3d9.h cannot
// share one), which specialises FrameTextApi<Device> with what differs:
//   Texture, Surface, Block (an object or a token), Saved (Save(device),
//   RestoreTargets(device) before the block's Apply, RestoreRest(device)
//   after it, releasing what it got);
//   MakeTexture(device, atlas, &texture, &inDefaultPool), DeleteBlock, Capture, Apply, BackBuffer(device, &surface);
//   SetTarget(device, backBuffer) (false: cannot draw), the tables
//   kRenderStates and kStageStates, SetSamplers(device) and
//   SetShaders(device) (no shaders, the quads' vertex format);
// and then instantiates D3DFrameText<Device, kRelease, kReset>.
#pragma once

#include "com_ref.h"
#include "d3d_frame_text.h"
#include "glyph_atlas.h"

template <typename Device>
struct FrameTextApi;

template <typename State>
struct FrameTextRenderState {
  State state;
  DWORD value;
};

template <typename State>
struct FrameTextStageState {
  DWORD stage;
  State state;
  DWORD value;
};

template <typename Device>
class D3DFrameTextImpl {
  using Api = FrameTextApi<Device>;
  using Texture = typename Api::Texture;
  using Surface = typename Api::Surface;
  using Block = typename Api::Block;

 public:
  struct Resources {
    Device* device = nullptr;  // the owner of the block and the texture
    Texture* texture = nullptr;
    bool textureInDefaultPool = false;
    Block block{};
    ULONG textureRefs = 0;  // device references each holds
    ULONG blockRefs = 0;

    ULONG held() const { return textureRefs + blockRefs; }
    void ReleaseForReset() {
      if (block) Api::DeleteBlock(device, block);
      block = Block{};
      blockRefs = 0;
      if (textureInDefaultPool) {
        SafeRelease(texture);
        textureRefs = 0;
      }
    }
    void Release() {
      ReleaseForReset();
      SafeRelease(texture);
      textureRefs = 0;
    }
    bool Make(Device* owner, const GlyphAtlas& atlas) {
      device = owner;
      if (!texture) {
        const ULONG before = DeviceReferences(device);
        if (!Api::MakeTexture(device, atlas, &texture, &textureInDefaultPool)) return false;
        const ULONG after = DeviceReferences(device);
        // A texture that holds no reference would leave no way to tell when
        // the game is done with the device (and its block).
        if (after <= before) {
          SafeRelease(texture);
          return false;
        }
        textureRefs = after - before;
      }
      if (!block) {
        const ULONG before = DeviceReferences(device);
        if (!RecordBlock(device, &block)) {
          block = Block{};
          return false;
        }
        const ULONG after = DeviceReferences(device);
        blockRefs = after > before ? after - before : 0;
      }
      return true;
    }
  };

  // The render, stage and sampler states our quads draw with.
  static void SetOurRenderStates(Device* device) {
    for (const auto& s : Api::kRenderStates) device->SetRenderState(s.state, s.value);
    for (const auto& s : Api::kStageStates) device->SetTextureStageState(s.stage, s.state, s.value);
    Api::SetSamplers(device);
  }

  static void SetOurStates(Device* device, Texture* texture) {
    SetOurRenderStates(device);
    device->SetTexture(0, texture);
    Api::SetShaders(device);
  }

  // A block of exactly SetOurRenderStates' states: a D3DSBT_ALL block costs
  // wine a copy and a reapplication of the whole device state every frame.
  // The texture and shaders stay out of it (Saved keeps them): a block that
  // captured the game's texture or shader would hold it, and through it the
  // device, past the game's own last Release. Recording changes nothing on
  // the device; it fails while the game itself records a block.
  static bool RecordBlock(Device* device, Block* block) {
    if (FAILED(device->BeginStateBlock())) return false;
    SetOurRenderStates(device);
    *block = Block{};
    return SUCCEEDED(device->EndStateBlock(block)) && *block;
  }

  static HRESULT DrawQuads(Device* device, Surface* backBuffer, const Resources& resources,
                           const FrameTextVertex* vertices, int count) {
    if (!Api::SetTarget(device, backBuffer)) return E_FAIL;
    SetOurStates(device, resources.texture);
    // Present follows EndScene, so the game is not in a scene here; one that
    // presents inside its scene keeps it.
    const bool ownScene = SUCCEEDED(device->BeginScene());
    const HRESULT result = device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, count / 3, vertices, sizeof *vertices);
    if (ownScene) device->EndScene();
    return result;
  }

  static bool Draw(Device* device, const OverlayText& text, HWND window, const RECT* sourceRect, const RECT* destRect) {
    if (!allowed || frameTextOff) return false;
    const GlyphAtlas* atlas = OverlayGlyphAtlas();
    if (!atlas || device->TestCooperativeLevel() != D3D_OK) return false;
    Surface* backBuffer = nullptr;
    if (FAILED(Api::BackBuffer(device, &backBuffer))) return false;
    D3DSURFACE_DESC desc{};
    FrameTextVertex vertices[kMaxFrameTextVertices];
    const int count =
        SUCCEEDED(backBuffer->GetDesc(&desc))
            ? FrameTextVertices(*atlas, text,
                                MapWindowToBackBuffer(desc.Width, desc.Height, window, sourceRect, destRect), vertices)
            : 0;
    bool drawn = false;
    devices.Enter();
    Resources* resources = count > 0 ? devices.Find(device) : nullptr;
    if (resources && resources->Make(device, *atlas) && SUCCEEDED(Api::Capture(device, resources->block))) {
      typename Api::Saved saved;
      if (saved.Save(device)) {
        drawn = SUCCEEDED(DrawQuads(device, backBuffer, *resources, vertices, count));
        saved.RestoreTargets(device);
        Api::Apply(device, resources->block);
        saved.RestoreRest(device);
      }
    }
    devices.Leave();
    backBuffer->Release();
    return drawn;
  }

  static inline FrameTextDevices<Resources> devices;
  static inline bool allowed = false;
};

template <typename Device, size_t kRelease, size_t kReset>
void D3DFrameText<Device, kRelease, kReset>::Allow(bool value) {
  D3DFrameTextImpl<Device>::allowed = value;
}

template <typename Device, size_t kRelease, size_t kReset>
bool D3DFrameText<Device, kRelease, kReset>::Draw(Device* device, const OverlayText& text, HWND window,
                                                  const RECT* sourceRect, const RECT* destRect) {
  return D3DFrameTextImpl<Device>::Draw(device, text, window, sourceRect, destRect);
}

template <typename Device, size_t kRelease, size_t kReset>
void D3DFrameText<Device, kRelease, kReset>::BeforeReset(Device* device) {
  D3DFrameTextImpl<Device>::devices.BeforeReset(device);
}

template <typename Device, size_t kRelease, size_t kReset>
bool D3DFrameText<Device, kRelease, kReset>::Released(Device* device, ULONG count) {
  return D3DFrameTextImpl<Device>::devices.Released(device, count);
}
