// Direct3D 8: one managed A8R8G8B8 atlas texture per device (it lives
// through Reset) and one state block of exactly the states our quads set,
// a token made again after each Reset (src/hook/d3d_frame_text_impl.h). What a state block leaves out
// (the render target and depth-stencil surface) is saved and set back by
// hand, and so are the viewport, the shaders, stage 0's texture and stream
// 0, which our draw touches first.
#include "d3d8_frame_text.h"

#include "d3d_frame_text_impl.h"

namespace {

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

}  // namespace

template <>
struct FrameTextApi<IDirect3DDevice8> {
  using Texture = IDirect3DTexture8;
  using Surface = IDirect3DSurface8;
  using Block = DWORD;
  using Saved = SavedTargets;

  static bool MakeTexture(IDirect3DDevice8* device, const GlyphAtlas& atlas, Texture** made, bool* inDefaultPool) {
    IDirect3DTexture8* texture = nullptr;
    if (FAILED(
            device->CreateTexture(atlas.width(), atlas.height(), 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture))) {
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
    *inDefaultPool = false;
    return true;
  }
  static void DeleteBlock(IDirect3DDevice8* device, Block block) { device->DeleteStateBlock(block); }
  static HRESULT Capture(IDirect3DDevice8* device, Block block) { return device->CaptureStateBlock(block); }
  static void Apply(IDirect3DDevice8* device, Block block) { device->ApplyStateBlock(block); }
  static HRESULT BackBuffer(IDirect3DDevice8* device, Surface** backBuffer) {
    return device->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, backBuffer);
  }

  // Direct3D 8 cannot tell a device's swap effect: the one its parameters gave.
  template <typename Resources>
  static DWORD SwapEffect(IDirect3DDevice8*, const Resources& resources) {
    return resources.swapEffect;
  }
  static bool MakeKept(IDirect3DDevice8* device, UINT width, UINT height, D3DFORMAT format, Surface** made) {
    return SUCCEEDED(device->CreateRenderTarget(width, height, format, D3DMULTISAMPLE_NONE, FALSE, made));
  }
  static HRESULT CopyBox(IDirect3DDevice8* device, Surface* from, const RECT& rect, Surface* to, POINT origin) {
    return device->CopyRects(from, &rect, 1, to, &origin);
  }

  static bool SetTarget(IDirect3DDevice8* device, Surface* backBuffer) {
    return SUCCEEDED(device->SetRenderTarget(backBuffer, nullptr));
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

  // The vertex colour, with the atlas's coverage as alpha; Direct3D 8 keeps
  // the sampler's filters and addressing among the stage states.
  static constexpr FrameTextStageState<D3DTEXTURESTAGESTATETYPE> kStageStates[] = {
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

  static void SetSamplers(IDirect3DDevice8*) {}
  static void SetShaders(IDirect3DDevice8* device) {
    device->SetPixelShader(0);
    device->SetVertexShader(kFrameTextFvf);
  }
};

template struct D3DFrameText<IDirect3DDevice8, IDirect3DSurface8, d3d8_slots::kRelease, d3d8_slots::kReset>;
