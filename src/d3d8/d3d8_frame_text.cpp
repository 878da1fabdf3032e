// Direct3D 8: one managed A8R8G8B8 atlas texture per device (it lives
// through Reset) and one state block recorded from exactly the states our
// quads set (a token: made again after each Reset; a D3DSBT_ALL block costs
// wine the whole device state each frame), captured before our quads and
// applied after them. What a
// state block leaves out (the render target and depth-stencil surface) is
// saved and set back by hand, and so are the viewport, the shaders, stage
// 0's texture and stream 0, which our draw touches first.
#include "d3d8_frame_text.h"

#include "d3d_frame_text.h"
#include "glyph_atlas.h"

namespace {

template <typename Interface>
void SafeRelease(Interface*& object) {
  if (object) object->Release();
  object = nullptr;
}

struct D3D8Resources {
  IDirect3DDevice8* device = nullptr;  // the block's owner
  IDirect3DTexture8* texture = nullptr;
  DWORD block = 0;
  ULONG textureRefs = 0;  // device references each holds
  ULONG blockRefs = 0;

  ULONG held() const { return textureRefs + blockRefs; }
  void ReleaseForReset() {
    if (block) device->DeleteStateBlock(block);
    block = 0;
    blockRefs = 0;
  }
  void Release() {
    ReleaseForReset();
    SafeRelease(texture);
    textureRefs = 0;
  }
  bool Make(IDirect3DDevice8* owner, const GlyphAtlas& atlas);
};

bool RecordBlock(IDirect3DDevice8* device, IDirect3DTexture8* texture, DWORD* block);

bool MakeTexture(IDirect3DDevice8* device, const GlyphAtlas& atlas, IDirect3DTexture8** made) {
  IDirect3DTexture8* texture = nullptr;
  if (FAILED(device->CreateTexture(atlas.width(), atlas.height(), 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED,
                                   &texture))) {
    return false;
  }
  D3DLOCKED_RECT locked{};
  if (FAILED(texture->LockRect(0, &locked, nullptr, 0))) {
    texture->Release();
    return false;
  }
  FillAtlasTexels(atlas, locked.pBits, locked.Pitch);
  texture->UnlockRect(0);
  *made = texture;
  return true;
}

bool D3D8Resources::Make(IDirect3DDevice8* owner, const GlyphAtlas& atlas) {
  device = owner;
  if (!texture) {
    const ULONG before = DeviceReferences(device);
    if (!MakeTexture(device, atlas, &texture)) return false;
    const ULONG after = DeviceReferences(device);
    // A texture that holds no reference would leave no way to tell when the
    // game is done with the device (and its block's token).
    if (after <= before) {
      SafeRelease(texture);
      return false;
    }
    textureRefs = after - before;
  }
  if (!block) {
    const ULONG before = DeviceReferences(device);
    if (!RecordBlock(device, texture, &block)) {
      block = 0;
      return false;
    }
    const ULONG after = DeviceReferences(device);
    blockRefs = after > before ? after - before : 0;
  }
  return true;
}

struct RenderState {
  D3DRENDERSTATETYPE state;
  DWORD value;
};
// Plain alpha-blended quads with nothing of the game's pipeline left on.
constexpr RenderState kRenderStates[] = {
    {D3DRS_ZENABLE, D3DZB_FALSE},
    {D3DRS_ZWRITEENABLE, FALSE},
    {D3DRS_ALPHATESTENABLE, FALSE},
    {D3DRS_ALPHABLENDENABLE, TRUE},
    {D3DRS_SRCBLEND, D3DBLEND_SRCALPHA},
    {D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA},
    {D3DRS_BLENDOP, D3DBLENDOP_ADD},
    {D3DRS_CULLMODE, D3DCULL_NONE},
    {D3DRS_FILLMODE, D3DFILL_SOLID},
    {D3DRS_SHADEMODE, D3DSHADE_GOURAUD},
    {D3DRS_LIGHTING, FALSE},
    {D3DRS_FOGENABLE, FALSE},
    {D3DRS_SPECULARENABLE, FALSE},
    {D3DRS_STENCILENABLE, FALSE},
    {D3DRS_COLORWRITEENABLE, 0xF},
    {D3DRS_CLIPPLANEENABLE, 0},
    {D3DRS_CLIPPING, TRUE},
    {D3DRS_VERTEXBLEND, D3DVBF_DISABLE},
    {D3DRS_INDEXEDVERTEXBLENDENABLE, FALSE},
    {D3DRS_DITHERENABLE, FALSE},
    {D3DRS_MULTISAMPLEMASK, 0xFFFFFFFF},
    {D3DRS_WRAP0, 0},
};

struct StageState {
  DWORD stage;
  D3DTEXTURESTAGESTATETYPE state;
  DWORD value;
};
// The vertex colour, with the atlas's coverage as alpha; Direct3D 8 keeps
// the sampler's filters and addressing among the stage states.
constexpr StageState kStageStates[] = {
    {0, D3DTSS_COLOROP, D3DTOP_SELECTARG1},
    {0, D3DTSS_COLORARG1, D3DTA_DIFFUSE},
    {0, D3DTSS_ALPHAOP, D3DTOP_MODULATE},
    {0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE},
    {0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE},
    {0, D3DTSS_TEXCOORDINDEX, 0},
    {0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE},
    {0, D3DTSS_RESULTARG, D3DTA_CURRENT},
    {0, D3DTSS_MINFILTER, D3DTEXF_LINEAR},
    {0, D3DTSS_MAGFILTER, D3DTEXF_LINEAR},
    {0, D3DTSS_MIPFILTER, D3DTEXF_NONE},
    {0, D3DTSS_ADDRESSU, D3DTADDRESS_CLAMP},
    {0, D3DTSS_ADDRESSV, D3DTADDRESS_CLAMP},
    {0, D3DTSS_MAXMIPLEVEL, 0},
    {0, D3DTSS_MIPMAPLODBIAS, 0},
    {1, D3DTSS_COLOROP, D3DTOP_DISABLE},
    {1, D3DTSS_ALPHAOP, D3DTOP_DISABLE},
};

void SetOurStates(IDirect3DDevice8* device, IDirect3DTexture8* texture) {
  for (const RenderState& s : kRenderStates) device->SetRenderState(s.state, s.value);
  for (const StageState& s : kStageStates) device->SetTextureStageState(s.stage, s.state, s.value);
  device->SetTexture(0, texture);
  device->SetPixelShader(0);
  device->SetVertexShader(kFrameTextFvf);
}

// A block of the states SetOurStates sets, and only those: recording
// changes nothing on the device. Fails while the game records a block.
bool RecordBlock(IDirect3DDevice8* device, IDirect3DTexture8* texture, DWORD* block) {
  if (FAILED(device->BeginStateBlock())) return false;
  SetOurStates(device, texture);
  *block = 0;
  return SUCCEEDED(device->EndStateBlock(block)) && *block;
}

// What the state block does not hold, or what our draw changes before the
// block could put it back in order.
struct SavedTargets {
  IDirect3DSurface8* renderTarget = nullptr;
  IDirect3DSurface8* depthStencil = nullptr;
  D3DVIEWPORT8 viewport{};
  DWORD vertexShader = 0;
  DWORD pixelShader = 0;
  IDirect3DBaseTexture8* texture = nullptr;
  IDirect3DVertexBuffer8* stream = nullptr;  // DrawPrimitiveUP unsets stream 0
  UINT streamStride = 0;

  bool Save(IDirect3DDevice8* device) {
    if (FAILED(device->GetRenderTarget(&renderTarget))) return false;
    if (FAILED(device->GetDepthStencilSurface(&depthStencil))) depthStencil = nullptr;
    device->GetViewport(&viewport);
    device->GetVertexShader(&vertexShader);
    device->GetPixelShader(&pixelShader);
    if (FAILED(device->GetTexture(0, &texture))) texture = nullptr;
    if (FAILED(device->GetStreamSource(0, &stream, &streamStride))) stream = nullptr;
    return true;
  }
  // Setting the render target resets the viewport: targets first, the rest
  // after the block.
  void RestoreTargets(IDirect3DDevice8* device) { device->SetRenderTarget(renderTarget, depthStencil); }
  void RestoreRest(IDirect3DDevice8* device) {
    device->SetViewport(&viewport);
    device->SetVertexShader(vertexShader);
    device->SetPixelShader(pixelShader);
    device->SetTexture(0, texture);
    device->SetStreamSource(0, stream, streamStride);
  }
  ~SavedTargets() {
    SafeRelease(renderTarget);
    SafeRelease(depthStencil);
    SafeRelease(texture);
    SafeRelease(stream);
  }
};

HRESULT DrawQuads(IDirect3DDevice8* device, IDirect3DSurface8* backBuffer, const D3D8Resources& resources,
                  const FrameTextVertex* vertices, int count) {
  if (FAILED(device->SetRenderTarget(backBuffer, nullptr))) return E_FAIL;
  SetOurStates(device, resources.texture);
  // Present follows EndScene, so the game is not in a scene here; one that
  // presents inside its scene keeps it.
  const bool ownScene = SUCCEEDED(device->BeginScene());
  const HRESULT result = device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, count / 3, vertices, sizeof *vertices);
  if (ownScene) device->EndScene();
  return result;
}

FrameTextDevices<D3D8Resources> devices;
bool allowed = false;

}  // namespace

void D3D8FrameText::Allow(bool value) { allowed = value; }

bool D3D8FrameText::Draw(IDirect3DDevice8* device, const OverlayText& text, HWND window, const RECT* sourceRect,
                         const RECT* destRect) {
  if (!allowed || frameTextOff) return false;
  const GlyphAtlas* atlas = OverlayGlyphAtlas();
  if (!atlas || device->TestCooperativeLevel() != D3D_OK) return false;
  IDirect3DSurface8* backBuffer = nullptr;
  if (FAILED(device->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &backBuffer))) return false;
  D3DSURFACE_DESC desc{};
  FrameTextVertex vertices[kMaxFrameTextVertices];
  const int count = SUCCEEDED(backBuffer->GetDesc(&desc))
                        ? FrameTextVertices(*atlas, text,
                                            MapWindowToBackBuffer(desc.Width, desc.Height, window, sourceRect, destRect),
                                            vertices)
                        : 0;
  bool drawn = false;
  devices.Enter();
  D3D8Resources* resources = count > 0 ? devices.Find(device) : nullptr;
  if (resources && resources->Make(device, *atlas) && SUCCEEDED(device->CaptureStateBlock(resources->block))) {
    SavedTargets saved;
    if (saved.Save(device)) {
      drawn = SUCCEEDED(DrawQuads(device, backBuffer, *resources, vertices, count));
      saved.RestoreTargets(device);
      device->ApplyStateBlock(resources->block);
      saved.RestoreRest(device);
    }
  }
  devices.Leave();
  backBuffer->Release();
  return drawn;
}

void D3D8FrameText::BeforeReset(IDirect3DDevice8* device) { devices.BeforeReset(device); }

bool D3D8FrameText::Released(IDirect3DDevice8* device, ULONG count) { return devices.Released(device, count); }
