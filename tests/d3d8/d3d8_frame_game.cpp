// Direct3D 8's row of the frame text tests (tests/common/d3d_frame_game.h).
#include <d3d8.h>

#include <cstdio>

#include "d3d_frame_game.h"

namespace {

D3DPRESENT_PARAMETERS Parameters(IDirect3DDevice8* device, HWND window) {
  IDirect3D8* d3d = nullptr;
  D3DDISPLAYMODE mode{};
  mode.Format = D3DFMT_X8R8G8B8;
  if (device && SUCCEEDED(device->GetDirect3D(&d3d))) {
    d3d->GetAdapterDisplayMode(D3DADAPTER_DEFAULT, &mode);
    d3d->Release();
  }
  D3DPRESENT_PARAMETERS parameters{};
  parameters.Windowed = TRUE;
  parameters.SwapEffect = D3DSWAPEFFECT_COPY;
  parameters.BackBufferFormat = mode.Format;
  parameters.BackBufferCount = 1;
  parameters.Flags = D3DPRESENTFLAG_LOCKABLE_BACKBUFFER;
  parameters.hDeviceWindow = window;
  return parameters;
}

void* CreateDevice(void* object, HWND window) {
  auto* d3d = static_cast<IDirect3D8*>(object);
  D3DPRESENT_PARAMETERS parameters = Parameters(nullptr, window);
  D3DDISPLAYMODE mode{};
  if (FAILED(d3d->GetAdapterDisplayMode(D3DADAPTER_DEFAULT, &mode))) return nullptr;
  parameters.BackBufferFormat = mode.Format;
  IDirect3DDevice8* device = nullptr;
  if (FAILED(d3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, window, D3DCREATE_SOFTWARE_VERTEXPROCESSING,
                               &parameters, &device))) {
    return nullptr;
  }
  return device;
}

void Clear(void* device, uint32_t colour) {
  static_cast<IDirect3DDevice8*>(device)->Clear(0, nullptr, D3DCLEAR_TARGET, colour | 0xFF000000u, 1.0f, 0);
}

bool ReadSurface(IDirect3DSurface8* buffer, std::vector<uint32_t>* pixels, int* width, int* height) {
  D3DSURFACE_DESC desc{};
  D3DLOCKED_RECT locked{};
  bool ok = SUCCEEDED(buffer->GetDesc(&desc)) && (desc.Format == D3DFMT_X8R8G8B8 || desc.Format == D3DFMT_A8R8G8B8) &&
            SUCCEEDED(buffer->LockRect(&locked, nullptr, D3DLOCK_READONLY));
  if (ok) {
    *width = static_cast<int>(desc.Width);
    *height = static_cast<int>(desc.Height);
    pixels->resize(desc.Width * desc.Height);
    for (UINT y = 0; y < desc.Height; ++y) {
      const auto* row = reinterpret_cast<const uint32_t*>(static_cast<const BYTE*>(locked.pBits) + y * locked.Pitch);
      for (UINT x = 0; x < desc.Width; ++x) (*pixels)[y * desc.Width + x] = row[x] & 0xFFFFFF;
    }
    buffer->UnlockRect();
  }
  return ok;
}

bool ReadBackBuffer(void* target, std::vector<uint32_t>* pixels, int* width, int* height) {
  auto* device = static_cast<IDirect3DDevice8*>(target);
  IDirect3DSurface8* buffer = nullptr;
  if (FAILED(device->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &buffer))) return false;
  const bool ok = ReadSurface(buffer, pixels, width, height);
  buffer->Release();
  return ok;
}

ULONG References(IUnknown* object) {
  object->AddRef();
  return object->Release();
}

struct GameState {
  IDirect3DDevice8* device;
  int variant;
  IDirect3DTexture8* textures[2] = {};
  IDirect3DSurface8* target = nullptr;
  IDirect3DSurface8* depth = nullptr;
  IDirect3DVertexBuffer8* stream = nullptr;
  ULONG references[5] = {};  // of each object above after setState
  D3DVIEWPORT8 viewport{};
  DWORD fvf = 0;

  struct Value {
    const char* name;
    DWORD kind;  // 0 render state, 1 stage state (stage in index)
    DWORD index;
    DWORD state;
    DWORD value;
  };
  std::vector<Value> Values() const {
    const DWORD v = static_cast<DWORD>(variant);
    return {
        {"ZENABLE", 0, 0, D3DRS_ZENABLE, v % 2 ? D3DZB_TRUE : D3DZB_FALSE},
        {"ZWRITEENABLE", 0, 0, D3DRS_ZWRITEENABLE, v % 2},
        {"ALPHATESTENABLE", 0, 0, D3DRS_ALPHATESTENABLE, TRUE},
        {"ALPHAREF", 0, 0, D3DRS_ALPHAREF, 0x40 + v},
        {"ALPHABLENDENABLE", 0, 0, D3DRS_ALPHABLENDENABLE, v % 2},
        {"SRCBLEND", 0, 0, D3DRS_SRCBLEND, v % 2 ? D3DBLEND_ONE : D3DBLEND_DESTCOLOR},
        {"DESTBLEND", 0, 0, D3DRS_DESTBLEND, v % 2 ? D3DBLEND_SRCCOLOR : D3DBLEND_ZERO},
        {"BLENDOP", 0, 0, D3DRS_BLENDOP, v % 3 == 0 ? D3DBLENDOP_SUBTRACT : D3DBLENDOP_REVSUBTRACT},
        {"CULLMODE", 0, 0, D3DRS_CULLMODE, D3DCULL_CW},
        {"FILLMODE", 0, 0, D3DRS_FILLMODE, D3DFILL_WIREFRAME},
        {"SHADEMODE", 0, 0, D3DRS_SHADEMODE, D3DSHADE_FLAT},
        {"LIGHTING", 0, 0, D3DRS_LIGHTING, TRUE},
        {"FOGENABLE", 0, 0, D3DRS_FOGENABLE, TRUE},
        {"STENCILENABLE", 0, 0, D3DRS_STENCILENABLE, TRUE},
        {"COLORWRITEENABLE", 0, 0, D3DRS_COLORWRITEENABLE, 0x7},
        {"TEXTUREFACTOR", 0, 0, D3DRS_TEXTUREFACTOR, 0x12345678 + v},
        {"CLIPPING", 0, 0, D3DRS_CLIPPING, FALSE},
        {"SPECULARENABLE", 0, 0, D3DRS_SPECULARENABLE, TRUE},
        {"stage 0 COLOROP", 1, 0, D3DTSS_COLOROP, D3DTOP_ADD},
        {"stage 0 COLORARG1", 1, 0, D3DTSS_COLORARG1, D3DTA_TFACTOR},
        {"stage 0 ALPHAOP", 1, 0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG2},
        {"stage 0 TEXCOORDINDEX", 1, 0, D3DTSS_TEXCOORDINDEX, 1},
        {"stage 0 MINFILTER", 1, 0, D3DTSS_MINFILTER, D3DTEXF_POINT},
        {"stage 0 MAGFILTER", 1, 0, D3DTSS_MAGFILTER, D3DTEXF_POINT},
        {"stage 0 MIPFILTER", 1, 0, D3DTSS_MIPFILTER, D3DTEXF_LINEAR},
        {"stage 0 ADDRESSU", 1, 0, D3DTSS_ADDRESSU, D3DTADDRESS_MIRROR},
        {"stage 0 ADDRESSV", 1, 0, D3DTSS_ADDRESSV, D3DTADDRESS_BORDER},
        {"stage 0 MAXMIPLEVEL", 1, 0, D3DTSS_MAXMIPLEVEL, 1},
        {"stage 1 COLOROP", 1, 1, D3DTSS_COLOROP, D3DTOP_MODULATE2X},
        {"stage 1 ALPHAOP", 1, 1, D3DTSS_ALPHAOP, D3DTOP_MODULATE},
    };
  }
  IUnknown* Object(int i) const {
    IUnknown* objects[5] = {textures[0], textures[1], target, depth, stream};
    return objects[i];
  }
};

void* MakeState(void* target, int variant) {
  auto* device = static_cast<IDirect3DDevice8*>(target);
  auto* state = new GameState{device, variant};
  bool ok = true;
  for (IDirect3DTexture8*& texture : state->textures) {
    ok = ok && SUCCEEDED(device->CreateTexture(64, 64, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture));
  }
  ok = ok &&
       SUCCEEDED(device->CreateRenderTarget(256, 128, D3DFMT_X8R8G8B8, D3DMULTISAMPLE_NONE, FALSE, &state->target));
  ok = ok && SUCCEEDED(device->CreateDepthStencilSurface(256, 128, D3DFMT_D24S8, D3DMULTISAMPLE_NONE, &state->depth));
  ok = ok && SUCCEEDED(device->CreateVertexBuffer(32 * 6, 0, 0, D3DPOOL_MANAGED, &state->stream));
  state->viewport = {static_cast<DWORD>(10 + variant), 20, 200, static_cast<DWORD>(90 - variant), 0.25f, 0.75f};
  state->fvf = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX2;
  if (!ok) {
    delete state;
    return nullptr;
  }
  return state;
}

void SetState(void* context) {
  auto* s = static_cast<GameState*>(context);
  IDirect3DDevice8* device = s->device;
  // Targets first: setting them resets the viewport.
  device->SetRenderTarget(s->target, s->depth);
  for (const GameState::Value& value : s->Values()) {
    if (value.kind == 0) device->SetRenderState(static_cast<D3DRENDERSTATETYPE>(value.state), value.value);
    if (value.kind == 1) {
      device->SetTextureStageState(value.index, static_cast<D3DTEXTURESTAGESTATETYPE>(value.state), value.value);
    }
  }
  device->SetTexture(0, s->textures[0]);
  device->SetTexture(1, s->textures[1]);
  device->SetVertexShader(s->fvf);
  device->SetStreamSource(0, s->stream, 32);
  device->SetViewport(&s->viewport);
  for (int i = 0; i < 5; ++i) s->references[i] = References(s->Object(i));
}

std::string CompareState(void* context) {
  auto* s = static_cast<GameState*>(context);
  IDirect3DDevice8* device = s->device;
  std::string diff;
  char line[160];
  for (const GameState::Value& value : s->Values()) {
    DWORD now = 0xdeadbeef;
    if (value.kind == 0) device->GetRenderState(static_cast<D3DRENDERSTATETYPE>(value.state), &now);
    if (value.kind == 1) {
      device->GetTextureStageState(value.index, static_cast<D3DTEXTURESTAGESTATETYPE>(value.state), &now);
    }
    if (now != value.value) {
      snprintf(line, sizeof line, "%s: 0x%lx, set 0x%lx\n", value.name, now, value.value);
      diff += line;
    }
  }
  auto expectObject = [&](const char* name, IUnknown* now, IUnknown* set) {
    if (now != set) diff += std::string(name) + ": another object\n";
    if (now) now->Release();
  };
  for (DWORD stage = 0; stage < 2; ++stage) {
    IDirect3DBaseTexture8* texture = nullptr;
    device->GetTexture(stage, &texture);
    expectObject(stage ? "texture 1" : "texture 0", texture, s->textures[stage]);
  }
  IDirect3DSurface8* surface = nullptr;
  device->GetRenderTarget(&surface);
  expectObject("render target", surface, s->target);
  surface = nullptr;
  device->GetDepthStencilSurface(&surface);
  expectObject("depth-stencil", surface, s->depth);
  IDirect3DVertexBuffer8* stream = nullptr;
  UINT stride = 0;
  device->GetStreamSource(0, &stream, &stride);
  expectObject("stream 0", stream, s->stream);
  if (stride != 32) diff += "stream 0 stride\n";
  DWORD shader = 0;
  device->GetVertexShader(&shader);
  if (shader != s->fvf) diff += "vertex shader (FVF)\n";
  DWORD pixelShader = 1;
  device->GetPixelShader(&pixelShader);
  if (pixelShader != 0) diff += "pixel shader\n";
  D3DVIEWPORT8 viewport{};
  device->GetViewport(&viewport);
  if (viewport.X != s->viewport.X || viewport.Y != s->viewport.Y || viewport.Width != s->viewport.Width ||
      viewport.Height != s->viewport.Height || viewport.MinZ != s->viewport.MinZ || viewport.MaxZ != s->viewport.MaxZ) {
    diff += "viewport\n";
  }
  for (int i = 0; i < 5; ++i) {
    if (References(s->Object(i)) != s->references[i]) {
      snprintf(line, sizeof line, "object %d: references %lu, were %lu\n", i, References(s->Object(i)),
               s->references[i]);
      diff += line;
    }
  }
  return diff;
}

void FreeState(void* context) {
  auto* s = static_cast<GameState*>(context);
  IDirect3DSurface8* backBuffer = nullptr;
  if (SUCCEEDED(s->device->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &backBuffer))) {
    s->device->SetRenderTarget(backBuffer, nullptr);
    backBuffer->Release();
  }
  s->device->SetTexture(0, nullptr);
  s->device->SetTexture(1, nullptr);
  s->device->SetStreamSource(0, nullptr, 0);
  for (int i = 0; i < 5; ++i) {
    if (s->Object(i)) s->Object(i)->Release();
  }
  delete s;
}

HRESULT Reset(void* device, HWND window) {
  auto* d = static_cast<IDirect3DDevice8*>(device);
  D3DPRESENT_PARAMETERS parameters = Parameters(d, window);
  return d->Reset(&parameters);
}

HRESULT PresentAdditional(void* target, HWND window, bool flip, uint32_t colour, std::vector<uint32_t>* back,
                          int* width, int* height, bool* targetsKept) {
  auto* device = static_cast<IDirect3DDevice8*>(target);
  D3DPRESENT_PARAMETERS parameters = Parameters(device, window);
  if (flip) parameters.SwapEffect = D3DSWAPEFFECT_FLIP;
  IDirect3DSwapChain8* chain = nullptr;
  IDirect3DSurface8 *own = nullptr, *depth = nullptr, *buffer = nullptr, *after = nullptr;
  HRESULT result = device->CreateAdditionalSwapChain(&parameters, &chain);
  if (SUCCEEDED(result)) result = chain->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &buffer);
  if (SUCCEEDED(result)) result = device->GetRenderTarget(&own);
  if (SUCCEEDED(result)) {
    if (FAILED(device->GetDepthStencilSurface(&depth))) depth = nullptr;
    for (int frame = 0; frame < (flip ? 2 : 1) && SUCCEEDED(result); ++frame) {
      device->SetRenderTarget(buffer, nullptr);
      Clear(device, colour);
      device->SetRenderTarget(own, depth);
      result = chain->Present(nullptr, nullptr, nullptr, nullptr);
    }
  }
  if (SUCCEEDED(result) && FAILED(device->GetRenderTarget(&after))) result = E_FAIL;
  *targetsKept = after && after == own;
  if (SUCCEEDED(result) && !ReadSurface(buffer, back, width, height)) result = E_FAIL;
  for (IUnknown* object : {static_cast<IUnknown*>(after), static_cast<IUnknown*>(own), static_cast<IUnknown*>(depth),
                           static_cast<IUnknown*>(buffer), static_cast<IUnknown*>(chain)}) {
    if (object) object->Release();
  }
  return result;
}

}  // namespace

const D3DFrameGame kD3D8FrameGame = {&kD3D8Renderer, CreateDevice, Clear, ReadBackBuffer, MakeState,        SetState,
                                     CompareState,   FreeState,    Reset, nullptr,        PresentAdditional};
