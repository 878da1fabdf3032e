// Direct3D 9: one A8R8G8B8 atlas texture per device (managed, so it lives
// through Reset; a Direct3D 9Ex device has no managed pool and gets a
// dynamic one in the default pool instead) and one state block object of
// exactly the states our quads set (src/hook/d3d_frame_text_impl.h). What a state block leaves out
// (the render targets and the depth-stencil surface) is saved and set back
// by hand, and so are the viewport, scissor rectangle, shaders, vertex
// declaration and stage 0's texture, which a state block holds but which
// setting a render target or our draw touch first.
#include "d3d9_frame_text.h"

#include "d3d_frame_text_impl.h"

namespace {

// IDirect3DDevice9Ex, {b18b10ce-2649-405a-870f-95f777d4313a}.
constexpr GUID kDeviceExId = {0xb18b10ce, 0x2649, 0x405a, {0x87, 0x0f, 0x95, 0xf7, 0x77, 0xd4, 0x31, 0x3a}};
constexpr DWORD kMaxRenderTargets = 4;

bool MakeAtlasTexture(IDirect3DDevice9* device, const GlyphAtlas& atlas, IDirect3DTexture9** made,
                      bool* inDefaultPool) {
  IUnknown* extended = nullptr;
  const bool isEx = SUCCEEDED(device->QueryInterface(kDeviceExId, reinterpret_cast<void**>(&extended)));
  SafeRelease(extended);
  D3DCAPS9 caps{};
  if (isEx && (FAILED(device->GetDeviceCaps(&caps)) || !(caps.Caps2 & D3DCAPS2_DYNAMICTEXTURES))) return false;
  const D3DPOOL pool = isEx ? D3DPOOL_DEFAULT : D3DPOOL_MANAGED;
  const DWORD usage = isEx ? D3DUSAGE_DYNAMIC : 0;
  IDirect3DTexture9* texture = nullptr;
  if (FAILED(
          device->CreateTexture(atlas.width(), atlas.height(), 1, usage, D3DFMT_A8R8G8B8, pool, &texture, nullptr))) {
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

// What the state block does not hold, or what our draw changes before the
// block could put it back in order.
struct SavedTargets {
  IDirect3DSurface9* renderTargets[kMaxRenderTargets] = {};
  IDirect3DSurface9* depthStencil = nullptr;
  D3DVIEWPORT9 viewport{};
  RECT scissor{};
  IDirect3DVertexDeclaration9* declaration = nullptr;
  DWORD fvf = 0;  // the game's SetFVF, which its declaration alone does not give back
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
    if (FAILED(device->GetFVF(&fvf))) fvf = 0;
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
    if (fvf) device->SetFVF(fvf);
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

}  // namespace

template <>
struct FrameTextApi<IDirect3DDevice9> {
  using Texture = IDirect3DTexture9;
  using Surface = IDirect3DSurface9;
  using Block = IDirect3DStateBlock9*;
  using Saved = SavedTargets;

  static bool MakeTexture(IDirect3DDevice9* device, const GlyphAtlas& atlas, Texture** made, bool* inDefaultPool) {
    return MakeAtlasTexture(device, atlas, made, inDefaultPool);
  }
  static void DeleteBlock(IDirect3DDevice9*, Block block) { block->Release(); }
  static HRESULT Capture(IDirect3DDevice9*, Block block) { return block->Capture(); }
  static void Apply(IDirect3DDevice9*, Block block) { block->Apply(); }
  static HRESULT BackBuffer(IDirect3DDevice9* device, Surface** backBuffer) {
    return device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, backBuffer);
  }

  template <typename Resources>
  static DWORD SwapEffect(IDirect3DDevice9* device, const Resources&) {
    IDirect3DSwapChain9* chain = nullptr;
    D3DPRESENT_PARAMETERS parameters{};
    if (FAILED(device->GetSwapChain(0, &chain)) || !chain) return 0;
    if (FAILED(chain->GetPresentParameters(&parameters))) parameters.SwapEffect = D3DSWAPEFFECT_DISCARD;
    chain->Release();
    return parameters.SwapEffect;
  }
  static bool MakeKept(IDirect3DDevice9* device, UINT width, UINT height, D3DFORMAT format, Surface** made) {
    return SUCCEEDED(device->CreateRenderTarget(width, height, format, D3DMULTISAMPLE_NONE, 0, FALSE, made, nullptr));
  }
  static HRESULT CopyBox(IDirect3DDevice9* device, Surface* from, const RECT& rect, Surface* to, POINT origin) {
    const RECT target{origin.x, origin.y, origin.x + rect.right - rect.left, origin.y + rect.bottom - rect.top};
    return device->StretchRect(from, &rect, to, &target, D3DTEXF_NONE);
  }

  static bool SetTarget(IDirect3DDevice9* device, Surface* backBuffer) {
    device->SetRenderTarget(0, backBuffer);
    for (DWORD i = 1; i < kMaxRenderTargets; ++i) device->SetRenderTarget(i, nullptr);
    device->SetDepthStencilSurface(nullptr);
    return true;
  }
  // Plain alpha-blended quads with nothing of the game's pipeline left on.
  static constexpr FrameTextRenderState<D3DRENDERSTATETYPE> kRenderStates[] = {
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

  // The vertex colour, with the atlas's coverage as alpha.
  static constexpr FrameTextStageState<D3DTEXTURESTAGESTATETYPE> kStageStates[] = {
      {0, D3DTSS_COLOROP, D3DTOP_SELECTARG1},
      {0, D3DTSS_COLORARG1, D3DTA_DIFFUSE},
      {0, D3DTSS_ALPHAOP, D3DTOP_MODULATE},
      {0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE},
      {0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE},
      {0, D3DTSS_TEXCOORDINDEX, 0},
      {0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE},
      {0, D3DTSS_RESULTARG, D3DTA_CURRENT},
      {1, D3DTSS_COLOROP, D3DTOP_DISABLE},
      {1, D3DTSS_ALPHAOP, D3DTOP_DISABLE},
  };

  static void SetSamplers(IDirect3DDevice9* device) {
    static constexpr FrameTextRenderState<D3DSAMPLERSTATETYPE> kSamplerStates[] = {
        {D3DSAMP_MINFILTER, D3DTEXF_LINEAR},
        {D3DSAMP_MAGFILTER, D3DTEXF_LINEAR},
        {D3DSAMP_MIPFILTER, D3DTEXF_NONE},
        {D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP},
        {D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP},
        {D3DSAMP_SRGBTEXTURE, FALSE},
        {D3DSAMP_MAXMIPLEVEL, 0},
        {D3DSAMP_MIPMAPLODBIAS, 0},
    };

    for (const auto& s : kSamplerStates) device->SetSamplerState(0, s.state, s.value);
  }
  static void SetShaders(IDirect3DDevice9* device) {
    device->SetVertexShader(nullptr);
    device->SetPixelShader(nullptr);
    device->SetFVF(kFrameTextFvf);
  }
};

template struct D3DFrameText<IDirect3DDevice9, IDirect3DSurface9, d3d9_slots::kRelease, d3d9_slots::kReset>;
