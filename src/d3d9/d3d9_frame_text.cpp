// Direct3D 9: one A8R8G8B8 atlas texture per device (managed, so it lives
// through Reset; a Direct3D 9Ex device has no managed pool and gets a
// dynamic one in the default pool instead) and one state block recorded
// from exactly the states our quads set (a D3DSBT_ALL block costs wine a
// copy and a reapplication of the whole device state each frame), captured
// before our quads and applied after them. What a state block
// leaves out (the render targets and the depth-stencil surface) is saved
// and set back by hand, and so are the viewport, scissor rectangle,
// shaders, vertex declaration and stage 0's texture, which a state block
// holds but which setting a render target or our draw touch first.
#include "d3d9_frame_text.h"

#include "d3d_frame_text.h"
#include "glyph_atlas.h"

namespace {

// IDirect3DDevice9Ex, {b18b10ce-2649-405a-870f-95f777d4313a}.
constexpr GUID kDeviceExId = {0xb18b10ce, 0x2649, 0x405a, {0x87, 0x0f, 0x95, 0xf7, 0x77, 0xd4, 0x31, 0x3a}};
constexpr DWORD kMaxRenderTargets = 4;

template <typename Interface>
void SafeRelease(Interface*& object) {
  if (object) object->Release();
  object = nullptr;
}

struct D3D9Resources {
  IDirect3DTexture9* texture = nullptr;
  bool textureInDefaultPool = false;
  IDirect3DStateBlock9* block = nullptr;
  ULONG textureRefs = 0;  // device references each holds
  ULONG blockRefs = 0;

  ULONG held() const { return textureRefs + blockRefs; }
  void ReleaseForReset() {
    SafeRelease(block);
    blockRefs = 0;
    if (textureInDefaultPool) {
      SafeRelease(texture);
      textureRefs = 0;
    }
  }
  void Release() {
    SafeRelease(block);
    SafeRelease(texture);
    blockRefs = textureRefs = 0;
  }
  bool Make(IDirect3DDevice9* device, const GlyphAtlas& atlas);
};

bool RecordBlock(IDirect3DDevice9* device, IDirect3DTexture9* texture, IDirect3DStateBlock9** block);

bool MakeTexture(IDirect3DDevice9* device, const GlyphAtlas& atlas, IDirect3DTexture9** made, bool* inDefaultPool) {
  IUnknown* extended = nullptr;
  const bool isEx = SUCCEEDED(device->QueryInterface(kDeviceExId, reinterpret_cast<void**>(&extended)));
  SafeRelease(extended);
  D3DCAPS9 caps{};
  if (isEx && (FAILED(device->GetDeviceCaps(&caps)) || !(caps.Caps2 & D3DCAPS2_DYNAMICTEXTURES))) return false;
  const D3DPOOL pool = isEx ? D3DPOOL_DEFAULT : D3DPOOL_MANAGED;
  const DWORD usage = isEx ? D3DUSAGE_DYNAMIC : 0;
  IDirect3DTexture9* texture = nullptr;
  if (FAILED(device->CreateTexture(atlas.width(), atlas.height(), 1, usage, D3DFMT_A8R8G8B8, pool, &texture,
                                   nullptr))) {
    return false;
  }
  D3DLOCKED_RECT locked{};
  if (FAILED(texture->LockRect(0, &locked, nullptr, isEx ? D3DLOCK_DISCARD : 0))) {
    texture->Release();
    return false;
  }
  FillAtlasTexels(atlas, locked.pBits, locked.Pitch);
  texture->UnlockRect(0);
  *made = texture;
  *inDefaultPool = isEx;
  return true;
}

bool D3D9Resources::Make(IDirect3DDevice9* device, const GlyphAtlas& atlas) {
  if (!texture) {
    const ULONG before = DeviceReferences(device);
    if (!MakeTexture(device, atlas, &texture, &textureInDefaultPool)) return false;
    const ULONG after = DeviceReferences(device);
    // A texture that holds no reference would leave no way to tell when the
    // game is done with the device.
    if (after <= before) {
      SafeRelease(texture);
      return false;
    }
    textureRefs = after - before;
  }
  if (!block) {
    const ULONG before = DeviceReferences(device);
    if (!RecordBlock(device, texture, &block)) {
      block = nullptr;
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
    {D3DRS_SEPARATEALPHABLENDENABLE, FALSE},
    {D3DRS_CULLMODE, D3DCULL_NONE},
    {D3DRS_FILLMODE, D3DFILL_SOLID},
    {D3DRS_SHADEMODE, D3DSHADE_GOURAUD},
    {D3DRS_LIGHTING, FALSE},
    {D3DRS_FOGENABLE, FALSE},
    {D3DRS_SPECULARENABLE, FALSE},
    {D3DRS_STENCILENABLE, FALSE},
    {D3DRS_TWOSIDEDSTENCILMODE, FALSE},
    {D3DRS_COLORWRITEENABLE, 0xF},
    {D3DRS_SCISSORTESTENABLE, FALSE},
    {D3DRS_SRGBWRITEENABLE, FALSE},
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
// The vertex colour, with the atlas's coverage as alpha.
constexpr StageState kStageStates[] = {
    {0, D3DTSS_COLOROP, D3DTOP_SELECTARG1},      {0, D3DTSS_COLORARG1, D3DTA_DIFFUSE},
    {0, D3DTSS_ALPHAOP, D3DTOP_MODULATE},        {0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE},
    {0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE},        {0, D3DTSS_TEXCOORDINDEX, 0},
    {0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE}, {0, D3DTSS_RESULTARG, D3DTA_CURRENT},
    {1, D3DTSS_COLOROP, D3DTOP_DISABLE},         {1, D3DTSS_ALPHAOP, D3DTOP_DISABLE},
};

struct SamplerState {
  D3DSAMPLERSTATETYPE state;
  DWORD value;
};
constexpr SamplerState kSamplerStates[] = {
    {D3DSAMP_MINFILTER, D3DTEXF_LINEAR}, {D3DSAMP_MAGFILTER, D3DTEXF_LINEAR}, {D3DSAMP_MIPFILTER, D3DTEXF_NONE},
    {D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP}, {D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP}, {D3DSAMP_SRGBTEXTURE, FALSE},
    {D3DSAMP_MAXMIPLEVEL, 0},            {D3DSAMP_MIPMAPLODBIAS, 0},
};

void SetOurStates(IDirect3DDevice9* device, IDirect3DTexture9* texture) {
  for (const RenderState& s : kRenderStates) device->SetRenderState(s.state, s.value);
  for (const StageState& s : kStageStates) device->SetTextureStageState(s.stage, s.state, s.value);
  for (const SamplerState& s : kSamplerStates) device->SetSamplerState(0, s.state, s.value);
  device->SetTexture(0, texture);
  device->SetVertexShader(nullptr);
  device->SetPixelShader(nullptr);
  device->SetFVF(kFrameTextFvf);
}

// A block of the states SetOurStates sets, and only those: recording
// changes nothing on the device. Fails while the game records a block.
bool RecordBlock(IDirect3DDevice9* device, IDirect3DTexture9* texture, IDirect3DStateBlock9** block) {
  if (FAILED(device->BeginStateBlock())) return false;
  SetOurStates(device, texture);
  *block = nullptr;
  return SUCCEEDED(device->EndStateBlock(block)) && *block;
}

// What the state block does not hold, or what our draw changes before the
// block could put it back in order.
struct SavedTargets {
  IDirect3DSurface9* renderTargets[kMaxRenderTargets] = {};
  IDirect3DSurface9* depthStencil = nullptr;
  D3DVIEWPORT9 viewport{};
  RECT scissor{};
  IDirect3DVertexDeclaration9* declaration = nullptr;
  IDirect3DVertexShader9* vertexShader = nullptr;
  IDirect3DPixelShader9* pixelShader = nullptr;
  IDirect3DBaseTexture9* texture = nullptr;
  IDirect3DVertexBuffer9* stream = nullptr;  // DrawPrimitiveUP unsets stream 0
  UINT streamOffset = 0, streamStride = 0;

  bool Save(IDirect3DDevice9* device) {
    if (FAILED(device->GetRenderTarget(0, &renderTargets[0]))) return false;
    // A target past the device's count, or none, is simply not there.
    for (DWORD i = 1; i < kMaxRenderTargets; ++i) {
      if (FAILED(device->GetRenderTarget(i, &renderTargets[i]))) renderTargets[i] = nullptr;
    }
    if (FAILED(device->GetDepthStencilSurface(&depthStencil))) depthStencil = nullptr;
    device->GetViewport(&viewport);
    device->GetScissorRect(&scissor);
    if (FAILED(device->GetVertexDeclaration(&declaration))) declaration = nullptr;
    if (FAILED(device->GetVertexShader(&vertexShader))) vertexShader = nullptr;
    if (FAILED(device->GetPixelShader(&pixelShader))) pixelShader = nullptr;
    if (FAILED(device->GetTexture(0, &texture))) texture = nullptr;
    if (FAILED(device->GetStreamSource(0, &stream, &streamOffset, &streamStride))) stream = nullptr;
    return true;
  }
  // Setting render target 0 resets the viewport and scissor rectangle:
  // targets first, the rest after the block.
  void RestoreTargets(IDirect3DDevice9* device) {
    device->SetRenderTarget(0, renderTargets[0]);
    for (DWORD i = 1; i < kMaxRenderTargets; ++i) {
      if (renderTargets[i]) device->SetRenderTarget(i, renderTargets[i]);
    }
    device->SetDepthStencilSurface(depthStencil);
  }
  void RestoreRest(IDirect3DDevice9* device) {
    device->SetViewport(&viewport);
    device->SetScissorRect(&scissor);
    device->SetVertexDeclaration(declaration);
    device->SetVertexShader(vertexShader);
    device->SetPixelShader(pixelShader);
    device->SetTexture(0, texture);
    device->SetStreamSource(0, stream, streamOffset, streamStride);
  }
  ~SavedTargets() {
    for (IDirect3DSurface9*& target : renderTargets) SafeRelease(target);
    SafeRelease(depthStencil);
    SafeRelease(declaration);
    SafeRelease(vertexShader);
    SafeRelease(pixelShader);
    SafeRelease(texture);
    SafeRelease(stream);
  }
};

HRESULT DrawQuads(IDirect3DDevice9* device, IDirect3DSurface9* backBuffer, const D3D9Resources& resources,
                  const FrameTextVertex* vertices, int count) {
  device->SetRenderTarget(0, backBuffer);
  for (DWORD i = 1; i < kMaxRenderTargets; ++i) device->SetRenderTarget(i, nullptr);
  device->SetDepthStencilSurface(nullptr);
  SetOurStates(device, resources.texture);
  // Present follows EndScene, so the game is not in a scene here; one that
  // presents inside its scene keeps it.
  const bool ownScene = SUCCEEDED(device->BeginScene());
  const HRESULT result = device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, count / 3, vertices, sizeof *vertices);
  if (ownScene) device->EndScene();
  return result;
}

FrameTextDevices<D3D9Resources> devices;
bool allowed = false;

}  // namespace

void D3D9FrameText::Allow(bool value) { allowed = value; }

bool D3D9FrameText::Draw(IDirect3DDevice9* device, const OverlayText& text, HWND window, const RECT* sourceRect,
                         const RECT* destRect) {
  if (!allowed || frameTextOff) return false;
  const GlyphAtlas* atlas = OverlayGlyphAtlas();
  if (!atlas || device->TestCooperativeLevel() != D3D_OK) return false;
  IDirect3DSurface9* backBuffer = nullptr;
  if (FAILED(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &backBuffer))) return false;
  D3DSURFACE_DESC desc{};
  FrameTextVertex vertices[kMaxFrameTextVertices];
  const int count = SUCCEEDED(backBuffer->GetDesc(&desc))
                        ? FrameTextVertices(*atlas, text,
                                            MapWindowToBackBuffer(desc.Width, desc.Height, window, sourceRect, destRect),
                                            vertices)
                        : 0;
  bool drawn = false;
  devices.Enter();
  D3D9Resources* resources = count > 0 ? devices.Find(device) : nullptr;
  if (resources && resources->Make(device, *atlas) && SUCCEEDED(resources->block->Capture())) {
    SavedTargets saved;
    if (saved.Save(device)) {
      drawn = SUCCEEDED(DrawQuads(device, backBuffer, *resources, vertices, count));
      saved.RestoreTargets(device);
      resources->block->Apply();
      saved.RestoreRest(device);
    }
  }
  devices.Leave();
  backBuffer->Release();
  return drawn;
}

void D3D9FrameText::BeforeReset(IDirect3DDevice9* device) { devices.BeforeReset(device); }

bool D3D9FrameText::Released(IDirect3DDevice9* device, ULONG count) { return devices.Released(device, count); }
