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
//   SetTarget(device, backBuffer) (false: cannot draw), MakeKept(device,
//   width, height, format, &surface) and CopyBox(device, from, rect, to,
//   origin) for the pixels under the text, the tables
//   kRenderStates and kStageStates, SetSamplers(device) and
//   SetShaders(device) (no shaders, the quads' vertex format);
// and then instantiates D3DFrameText<Device, kRelease, kReset>.
#pragma once

#include "com_ref.h"
#include "d3d_frame_text.h"
#include "fallback_notes.h"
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
    // The back buffer's pixels under this frame's text, while the swap
    // effect keeps the buffer (a default-pool render target of ours).
    Surface* kept = nullptr;
    ULONG keptRefs = 0;
    UINT keptWidth = 0, keptHeight = 0;
    D3DFORMAT keptFormat = D3DFMT_UNKNOWN;
    RECT keptBox{};
    bool keptValid = false;
    DWORD swapEffect = 0;  // of the device's parameters; 0 when never seen

    ULONG held() const { return textureRefs + blockRefs + keptRefs; }
    // Our counts first, here too: deleting the block reaches the device's
    // Release hook, which must not take what is left for ours alone.
    void ReleaseForReset() {
      const Block dying = block;
      block = Block{};
      blockRefs = 0;
      if (dying) Api::DeleteBlock(device, dying);
      DropKept();
      if (textureInDefaultPool) {
        textureRefs = 0;
        SafeRelease(texture);
      }
    }
    void Release() {
      ReleaseForReset();
      textureRefs = 0;
      SafeRelease(texture);
    }
    // Our count first: the surface's release reaches the device's Release
    // hook, which compares the references left with ours.
    void DropKept() {
      Surface* surface = kept;
      kept = nullptr;
      keptRefs = 0;
      keptValid = false;
      if (surface) surface->Release();
    }
    // Copies box of backBuffer (of desc) into kept, made or made larger
    // first. False leaves nothing kept.
    bool Keep(Surface* backBuffer, const D3DSURFACE_DESC& desc, const RECT& box) {
      keptValid = false;
      const UINT width = static_cast<UINT>(box.right - box.left), height = static_cast<UINT>(box.bottom - box.top);
      if (!kept || keptFormat != desc.Format || keptWidth < width || keptHeight < height) {
        DropKept();
        const UINT makeWidth = width > keptWidth ? width : keptWidth,
                   makeHeight = height > keptHeight ? height : keptHeight;
        const ULONG before = DeviceReferences(device);
        if (!Api::MakeKept(device, makeWidth, makeHeight, desc.Format, &kept)) {
          kept = nullptr;
          return false;
        }
        const ULONG after = DeviceReferences(device);
        keptRefs = after > before ? after - before : 0;
        keptWidth = makeWidth;
        keptHeight = makeHeight;
        keptFormat = desc.Format;
      }
      if (FAILED(Api::CopyBox(device, backBuffer, box, kept, POINT{0, 0}))) return false;
      keptBox = box;
      keptValid = true;
      return true;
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

  // target null: the device's own back buffer, whose swap effect the API tells.
  static bool Draw(Device* device, Surface* target, DWORD targetSwapEffect, const CounterText& text, HWND window,
                   const RECT* sourceRect, const RECT* destRect) {
    if (!allowed || frameTextOff) return false;
    const GlyphAtlas* atlas = CounterGlyphAtlas();
    if (!atlas) {
      NoteFrameTextFallback(FrameTextFallback::kNoAtlas);
      return false;
    }
    if (device->TestCooperativeLevel() != D3D_OK) {
      NoteFrameTextFallback(FrameTextFallback::kDeviceLost);
      return false;
    }
    Surface* backBuffer = target;
    if (backBuffer) {
      backBuffer->AddRef();
    } else if (FAILED(Api::BackBuffer(device, &backBuffer))) {
      return false;
    }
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
    if (count > 0 && !resources) NoteFrameTextFallback(FrameTextFallback::kTableFull);
    const bool made = resources && resources->Make(device, *atlas) && SUCCEEDED(Api::Capture(device, resources->block));
    if (resources && !made) NoteFrameTextFallback(FrameTextFallback::kMakeFailed);
    if (made) {
      typename Api::Saved saved;
      if (saved.Save(device)) {
        // Only a copy swap keeps the back buffer as the game left it; with
        // discard and flip the game cannot read back what it presented.
        resources->keptValid = false;
        const DWORD swapEffect = target ? targetSwapEffect : Api::SwapEffect(device, *resources);
        if (swapEffect == D3DSWAPEFFECT_COPY) {
          resources->Keep(backBuffer, desc, FrameTextBox(vertices, count, desc.Width, desc.Height));
        }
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

  // target: the one Draw drew into, null for the device's own back buffer.
  static void Presented(Device* device, Surface* target) {
    devices.Enter();
    Resources* resources = devices.Existing(device);
    if (resources && resources->keptValid) {
      resources->keptValid = false;
      Surface* backBuffer = target;
      if (backBuffer) backBuffer->AddRef();
      if (backBuffer || SUCCEEDED(Api::BackBuffer(device, &backBuffer))) {
        const RECT& box = resources->keptBox;
        const RECT from{0, 0, box.right - box.left, box.bottom - box.top};
        Api::CopyBox(device, resources->kept, from, backBuffer, POINT{box.left, box.top});
        backBuffer->Release();
      }
    }
    devices.Leave();
  }

  static void Parameters(Device* device, DWORD swapEffect) {
    devices.Enter();
    if (Resources* resources = devices.Find(device)) resources->swapEffect = swapEffect;
    devices.Leave();
  }

  static inline FrameTextDevices<Resources> devices;
  static inline bool allowed = false;
};

template <typename Device, typename Surface, size_t kRelease, size_t kReset>
void D3DFrameText<Device, Surface, kRelease, kReset>::Allow(bool value) {
  D3DFrameTextImpl<Device>::allowed = value;
}

template <typename Device, typename Surface, size_t kRelease, size_t kReset>
bool D3DFrameText<Device, Surface, kRelease, kReset>::Draw(Device* device, const CounterText& text, HWND window,
                                                           const RECT* sourceRect, const RECT* destRect) {
  return D3DFrameTextImpl<Device>::Draw(device, nullptr, 0, text, window, sourceRect, destRect);
}

template <typename Device, typename Surface, size_t kRelease, size_t kReset>
bool D3DFrameText<Device, Surface, kRelease, kReset>::DrawInto(Device* device, Surface* target, DWORD swapEffect,
                                                               const CounterText& text, HWND window,
                                                               const RECT* sourceRect, const RECT* destRect) {
  return target && D3DFrameTextImpl<Device>::Draw(device, target, swapEffect, text, window, sourceRect, destRect);
}

template <typename Device, typename Surface, size_t kRelease, size_t kReset>
void D3DFrameText<Device, Surface, kRelease, kReset>::Presented(Device* device, Surface* target) {
  D3DFrameTextImpl<Device>::Presented(device, target);
}

template <typename Device, typename Surface, size_t kRelease, size_t kReset>
void D3DFrameText<Device, Surface, kRelease, kReset>::Parameters(Device* device, DWORD swapEffect) {
  D3DFrameTextImpl<Device>::Parameters(device, swapEffect);
}

template <typename Device, typename Surface, size_t kRelease, size_t kReset>
void D3DFrameText<Device, Surface, kRelease, kReset>::BeforeReset(Device* device) {
  D3DFrameTextImpl<Device>::devices.BeforeReset(device);
}

template <typename Device, typename Surface, size_t kRelease, size_t kReset>
bool D3DFrameText<Device, Surface, kRelease, kReset>::Released(Device* device, ULONG count) {
  return D3DFrameTextImpl<Device>::devices.Released(device, count);
}
