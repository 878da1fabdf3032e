// Direct3D 9's row of the frame text tests (tests/common/d3d_frame_game.h).
#include <d3d9.h>

#include <cstdio>

#include "d3d_frame_game.h"

namespace {

D3DPRESENT_PARAMETERS Parameters(HWND window) {
  D3DPRESENT_PARAMETERS parameters{};
  parameters.Windowed = TRUE;
  parameters.SwapEffect = D3DSWAPEFFECT_COPY;
  parameters.BackBufferFormat = D3DFMT_X8R8G8B8;
  parameters.BackBufferCount = 1;
  parameters.Flags = D3DPRESENTFLAG_LOCKABLE_BACKBUFFER;
  parameters.hDeviceWindow = window;
  parameters.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
  return parameters;
}

void* CreateDevice(void* object, HWND window) {
  D3DPRESENT_PARAMETERS parameters = Parameters(window);
  IDirect3DDevice9* device = nullptr;
  if (FAILED(static_cast<IDirect3D9*>(object)->CreateDevice(
          D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, window, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &parameters, &device))) {
    return nullptr;
  }
  return device;
}

void Clear(void* device, uint32_t colour) {
  static_cast<IDirect3DDevice9*>(device)->Clear(0, nullptr, D3DCLEAR_TARGET, colour | 0xFF000000u, 1.0f, 0);
}

bool ReadSurface(IDirect3DSurface9* buffer, std::vector<uint32_t>* pixels, int* width, int* height) {
  D3DSURFACE_DESC desc{};
  D3DLOCKED_RECT locked{};
  bool ok = SUCCEEDED(buffer->GetDesc(&desc)) && SUCCEEDED(buffer->LockRect(&locked, nullptr, D3DLOCK_READONLY));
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
  auto* device = static_cast<IDirect3DDevice9*>(target);
  IDirect3DSurface9* buffer = nullptr;
  if (FAILED(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &buffer))) return false;
  const bool ok = ReadSurface(buffer, pixels, width, height);
  buffer->Release();
  return ok;
}

ULONG References(IUnknown* object) {
  object->AddRef();
  return object->Release();
}

struct GameState {
  IDirect3DDevice9* device;
  int variant;
  IDirect3DTexture9* textures[2] = {};
  IDirect3DSurface9* target = nullptr;
  IDirect3DSurface9* depth = nullptr;
  IDirect3DVertexBuffer9* stream = nullptr;
  ULONG references[5] = {};  // of each object above after setState
  D3DVIEWPORT9 viewport{};
  RECT scissor{};
  DWORD fvf = 0;

  struct Value {
    const char* name;
    DWORD kind;  // 0 render state, 1 stage state (stage in index), 2 sampler state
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
        {"SEPARATEALPHABLENDENABLE", 0, 0, D3DRS_SEPARATEALPHABLENDENABLE, TRUE},
        {"CULLMODE", 0, 0, D3DRS_CULLMODE, D3DCULL_CW},
        {"FILLMODE", 0, 0, D3DRS_FILLMODE, D3DFILL_WIREFRAME},
        {"SHADEMODE", 0, 0, D3DRS_SHADEMODE, D3DSHADE_FLAT},
        {"LIGHTING", 0, 0, D3DRS_LIGHTING, TRUE},
        {"FOGENABLE", 0, 0, D3DRS_FOGENABLE, TRUE},
        {"STENCILENABLE", 0, 0, D3DRS_STENCILENABLE, TRUE},
        {"COLORWRITEENABLE", 0, 0, D3DRS_COLORWRITEENABLE, 0x7},
        {"SCISSORTESTENABLE", 0, 0, D3DRS_SCISSORTESTENABLE, TRUE},
        {"SRGBWRITEENABLE", 0, 0, D3DRS_SRGBWRITEENABLE, TRUE},
        {"TEXTUREFACTOR", 0, 0, D3DRS_TEXTUREFACTOR, 0x12345678 + v},
        {"CLIPPING", 0, 0, D3DRS_CLIPPING, FALSE},
        {"SPECULARENABLE", 0, 0, D3DRS_SPECULARENABLE, TRUE},
        {"stage 0 COLOROP", 1, 0, D3DTSS_COLOROP, D3DTOP_ADD},
        {"stage 0 COLORARG1", 1, 0, D3DTSS_COLORARG1, D3DTA_TFACTOR},
        {"stage 0 ALPHAOP", 1, 0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG2},
        {"stage 0 TEXCOORDINDEX", 1, 0, D3DTSS_TEXCOORDINDEX, 1},
        {"stage 1 COLOROP", 1, 1, D3DTSS_COLOROP, D3DTOP_MODULATE2X},
        {"stage 1 ALPHAOP", 1, 1, D3DTSS_ALPHAOP, D3DTOP_MODULATE},
        {"sampler 0 MINFILTER", 2, 0, D3DSAMP_MINFILTER, D3DTEXF_POINT},
        {"sampler 0 MAGFILTER", 2, 0, D3DSAMP_MAGFILTER, D3DTEXF_POINT},
        {"sampler 0 MIPFILTER", 2, 0, D3DSAMP_MIPFILTER, D3DTEXF_LINEAR},
        {"sampler 0 ADDRESSU", 2, 0, D3DSAMP_ADDRESSU, D3DTADDRESS_MIRROR},
        {"sampler 0 ADDRESSV", 2, 0, D3DSAMP_ADDRESSV, D3DTADDRESS_BORDER},
        {"sampler 0 SRGBTEXTURE", 2, 0, D3DSAMP_SRGBTEXTURE, TRUE},
        {"sampler 0 MAXMIPLEVEL", 2, 0, D3DSAMP_MAXMIPLEVEL, 1},
    };
  }
  IUnknown* Object(int i) const {
    IUnknown* objects[5] = {textures[0], textures[1], target, depth, stream};
    return objects[i];
  }
};

void* MakeState(void* target, int variant) {
  auto* device = static_cast<IDirect3DDevice9*>(target);
  auto* state = new GameState{device, variant};
  bool ok = true;
  for (IDirect3DTexture9*& texture : state->textures) {
    ok = ok && SUCCEEDED(device->CreateTexture(64, 64, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr));
  }
  ok = ok && SUCCEEDED(device->CreateRenderTarget(256, 128, D3DFMT_X8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE,
                                                  &state->target, nullptr));
  ok = ok && SUCCEEDED(device->CreateDepthStencilSurface(256, 128, D3DFMT_D24S8, D3DMULTISAMPLE_NONE, 0, FALSE,
                                                         &state->depth, nullptr));
  ok = ok && SUCCEEDED(device->CreateVertexBuffer(32 * 6, 0, 0, D3DPOOL_MANAGED, &state->stream, nullptr));
  state->viewport = {static_cast<DWORD>(10 + variant), 20, 200, static_cast<DWORD>(90 - variant), 0.25f, 0.75f};
  state->scissor = {5, 6, 200 - variant, 100};
  state->fvf = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX2;
  if (!ok) {
    delete state;
    return nullptr;
  }
  return state;
}

void SetState(void* context) {
  auto* s = static_cast<GameState*>(context);
  IDirect3DDevice9* device = s->device;
  // Targets first: setting one resets the viewport and scissor rectangle.
  device->SetRenderTarget(0, s->target);
  device->SetDepthStencilSurface(s->depth);
  for (const GameState::Value& value : s->Values()) {
    if (value.kind == 0) device->SetRenderState(static_cast<D3DRENDERSTATETYPE>(value.state), value.value);
    if (value.kind == 1) {
      device->SetTextureStageState(value.index, static_cast<D3DTEXTURESTAGESTATETYPE>(value.state), value.value);
    }
    if (value.kind == 2)
      device->SetSamplerState(value.index, static_cast<D3DSAMPLERSTATETYPE>(value.state), value.value);
  }
  device->SetTexture(0, s->textures[0]);
  device->SetTexture(1, s->textures[1]);
  device->SetFVF(s->fvf);
  device->SetStreamSource(0, s->stream, 0, 32);
  device->SetViewport(&s->viewport);
  device->SetScissorRect(&s->scissor);
  for (int i = 0; i < 5; ++i) s->references[i] = References(s->Object(i));
}

std::string CompareState(void* context) {
  auto* s = static_cast<GameState*>(context);
  IDirect3DDevice9* device = s->device;
  std::string diff;
  char line[160];
  for (const GameState::Value& value : s->Values()) {
    DWORD now = 0xdeadbeef;
    if (value.kind == 0) device->GetRenderState(static_cast<D3DRENDERSTATETYPE>(value.state), &now);
    if (value.kind == 1) {
      device->GetTextureStageState(value.index, static_cast<D3DTEXTURESTAGESTATETYPE>(value.state), &now);
    }
    if (value.kind == 2) device->GetSamplerState(value.index, static_cast<D3DSAMPLERSTATETYPE>(value.state), &now);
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
    IDirect3DBaseTexture9* texture = nullptr;
    device->GetTexture(stage, &texture);
    expectObject(stage ? "texture 1" : "texture 0", texture, s->textures[stage]);
  }
  IDirect3DSurface9* surface = nullptr;
  device->GetRenderTarget(0, &surface);
  expectObject("render target 0", surface, s->target);
  surface = nullptr;
  if (SUCCEEDED(device->GetRenderTarget(1, &surface)) && surface) expectObject("render target 1", surface, nullptr);
  surface = nullptr;
  device->GetDepthStencilSurface(&surface);
  expectObject("depth-stencil", surface, s->depth);
  IDirect3DVertexBuffer9* stream = nullptr;
  UINT offset = 1, stride = 0;
  device->GetStreamSource(0, &stream, &offset, &stride);
  expectObject("stream 0", stream, s->stream);
  if (offset != 0 || stride != 32) diff += "stream 0 offset or stride\n";
  DWORD fvf = 0;
  device->GetFVF(&fvf);
  if (fvf != s->fvf) diff += "FVF\n";
  IDirect3DVertexShader9* shader = nullptr;
  device->GetVertexShader(&shader);
  expectObject("vertex shader", shader, nullptr);
  IDirect3DPixelShader9* pixelShader = nullptr;
  device->GetPixelShader(&pixelShader);
  expectObject("pixel shader", pixelShader, nullptr);
  D3DVIEWPORT9 viewport{};
  device->GetViewport(&viewport);
  if (viewport.X != s->viewport.X || viewport.Y != s->viewport.Y || viewport.Width != s->viewport.Width ||
      viewport.Height != s->viewport.Height || viewport.MinZ != s->viewport.MinZ || viewport.MaxZ != s->viewport.MaxZ) {
    diff += "viewport\n";
  }
  RECT scissor{};
  device->GetScissorRect(&scissor);
  if (!EqualRect(&scissor, &s->scissor)) diff += "scissor rectangle\n";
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
  IDirect3DSurface9* backBuffer = nullptr;
  if (SUCCEEDED(s->device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &backBuffer))) {
    s->device->SetRenderTarget(0, backBuffer);
    backBuffer->Release();
  }
  s->device->SetDepthStencilSurface(nullptr);
  s->device->SetTexture(0, nullptr);
  s->device->SetTexture(1, nullptr);
  s->device->SetStreamSource(0, nullptr, 0, 0);
  for (int i = 0; i < 5; ++i) {
    if (s->Object(i)) s->Object(i)->Release();
  }
  delete s;
}

HRESULT Reset(void* device, HWND window) {
  D3DPRESENT_PARAMETERS parameters = Parameters(window);
  return static_cast<IDirect3DDevice9*>(device)->Reset(&parameters);
}

HRESULT PresentChain(void* device) {
  IDirect3DSwapChain9* chain = nullptr;
  HRESULT result = static_cast<IDirect3DDevice9*>(device)->GetSwapChain(0, &chain);
  if (FAILED(result)) return result;
  result = chain->Present(nullptr, nullptr, nullptr, nullptr, 0);
  chain->Release();
  return result;
}

HRESULT PresentAdditional(void* target, HWND window, bool flip, uint32_t colour, std::vector<uint32_t>* back,
                          int* width, int* height, bool* targetsKept) {
  auto* device = static_cast<IDirect3DDevice9*>(target);
  D3DPRESENT_PARAMETERS parameters = Parameters(window);
  if (flip) parameters.SwapEffect = D3DSWAPEFFECT_FLIP;
  IDirect3DSwapChain9* chain = nullptr;
  IDirect3DSurface9 *own = nullptr, *buffer = nullptr, *after = nullptr;
  HRESULT result = device->CreateAdditionalSwapChain(&parameters, &chain);
  if (SUCCEEDED(result)) result = chain->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &buffer);
  if (SUCCEEDED(result)) result = device->GetRenderTarget(0, &own);
  if (SUCCEEDED(result)) {
    for (int frame = 0; frame < (flip ? 2 : 1) && SUCCEEDED(result); ++frame) {
      device->SetRenderTarget(0, buffer);
      Clear(device, colour);
      device->SetRenderTarget(0, own);
      result = chain->Present(nullptr, nullptr, nullptr, nullptr, 0);
    }
  }
  if (SUCCEEDED(result) && FAILED(device->GetRenderTarget(0, &after))) result = E_FAIL;
  *targetsKept = after && after == own;
  if (SUCCEEDED(result) && !ReadSurface(buffer, back, width, height)) result = E_FAIL;
  for (IUnknown* object : {static_cast<IUnknown*>(after), static_cast<IUnknown*>(own), static_cast<IUnknown*>(buffer),
                           static_cast<IUnknown*>(chain)}) {
    if (object) object->Release();
  }
  return result;
}

}  // namespace

const D3DFrameGame kD3D9FrameGame = {&kD3D9Renderer, CreateDevice, Clear, ReadBackBuffer, MakeState,        SetState,
                                     CompareState,   FreeState,    Reset, PresentChain,   PresentAdditional};
