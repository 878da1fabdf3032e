#include "dxgi_frame_text.h"

#include <d3d10_1.h>
#include <d3d11.h>

#include <cstring>
#include <new>

#include "com_ref.h"
#include "dxgi_frame_shaders.h"
#include "fallback_notes.h"
#include "frame_text.h"
#include "glyph_atlas.h"

namespace {

// The shader's colour is the counter's.
static_assert(kCounterColour == RGB(0, 255, 0));

// Private data of ours: on the swap chain, the kit (plain pointers) and the
// object that owns the rest; on a device, the Direct3D 10 mark.
constexpr GUID kKitGuid = {0x3e2b32e8, 0x34af, 0x441a, {0xa0, 0x51, 0x5d, 0xaf, 0x5d, 0xcd, 0x50, 0x82}};
constexpr GUID kOwnerGuid = {0x4d0a3419, 0x39f6, 0x42d1, {0xa0, 0x51, 0x5d, 0xaf, 0x5d, 0xcd, 0x50, 0x82}};
constexpr GUID kKeptGuid = {0x6c1f0b4e, 0x1d2a, 0x4f3b, {0xa0, 0x51, 0x5d, 0xaf, 0x5d, 0xcd, 0x50, 0x83}};
constexpr GUID kD3D10MarkGuid = {0x97f55ed8, 0x7d85, 0x496c, {0x9a, 0x4f, 0x0f, 0xfb, 0x33, 0xc3, 0x02, 0x2c}};
// The owner's private data holds each of our objects; the last byte numbers them.
GUID HeldGuid(int index) {
  return {0xf2b28119, 0x699e, 0x4035, {0xaa, 0x14, 0x2c, 0x53, 0x6a, 0xaf, 0x90, static_cast<BYTE>(index)}};
}

using Vertex = TextCorner;
constexpr UINT kMaxVertices = kMaxTextCorners;

// The view format that draws to a back buffer of format; UNKNOWN when it is
// none we draw to (then GDI).
DXGI_FORMAT TargetFormat(DXGI_FORMAT format) {
  switch (format) {
    case DXGI_FORMAT_R8G8B8A8_UNORM:
    case DXGI_FORMAT_R8G8B8A8_UNORM_SRGB:
    case DXGI_FORMAT_B8G8R8A8_UNORM:
    case DXGI_FORMAT_B8G8R8A8_UNORM_SRGB:
    case DXGI_FORMAT_B8G8R8X8_UNORM:
    case DXGI_FORMAT_B8G8R8X8_UNORM_SRGB:
    case DXGI_FORMAT_R10G10B10A2_UNORM:
    case DXGI_FORMAT_R16G16B16A16_FLOAT:
      return format;
    case DXGI_FORMAT_R8G8B8A8_TYPELESS:
      return DXGI_FORMAT_R8G8B8A8_UNORM;
    case DXGI_FORMAT_B8G8R8A8_TYPELESS:
      return DXGI_FORMAT_B8G8R8A8_UNORM;
    case DXGI_FORMAT_B8G8R8X8_TYPELESS:
      return DXGI_FORMAT_B8G8R8X8_UNORM;
    case DXGI_FORMAT_R10G10B10A2_TYPELESS:
      return DXGI_FORMAT_R10G10B10A2_UNORM;
    case DXGI_FORMAT_R16G16B16A16_TYPELESS:
      return DXGI_FORMAT_R16G16B16A16_FLOAT;
    default:
      return DXGI_FORMAT_UNKNOWN;
  }
}

// The text's triangles in clip space for a target of width x height, text
// placed as on window's client area; the vertex count.
UINT TextVertices(const GlyphAtlas& atlas, const CounterText& text, HWND window, UINT width, UINT height,
                  Vertex* vertices) {
  const TargetMapping mapping = MapWindowToBackBuffer(width, height, window, nullptr, nullptr);
  return static_cast<UINT>(TextTriangles(atlas, text, mapping, ClipSpaceYUp(width, height), vertices));
}

// The buffer pixels that count vertices (clip space, y up) of a width x
// height target cover, a pixel wider on each side for the filter.
D3D11_BOX TextBox(const Vertex* vertices, UINT count, UINT width, UINT height) {
  if (count == 0) return D3D11_BOX{};
  float left = vertices[0].x, right = left, top = vertices[0].y, bottom = top;
  for (UINT i = 1; i < count; ++i) {
    left = vertices[i].x < left ? vertices[i].x : left;
    right = vertices[i].x > right ? vertices[i].x : right;
    top = vertices[i].y > top ? vertices[i].y : top;  // y up: the top is the largest
    bottom = vertices[i].y < bottom ? vertices[i].y : bottom;
  }
  const auto pixel = [](float value, UINT size) {
    const float p = value * static_cast<float>(size);
    return p < 0 ? 0u : p > static_cast<float>(size) ? size : static_cast<UINT>(p);
  };
  D3D11_BOX box{pixel((left + 1) / 2 - 1.0f / width, width),  pixel((1 - top) / 2 - 1.0f / height, height),    0,
                pixel((right + 1) / 2 + 2.0f / width, width), pixel((1 - bottom) / 2 + 2.0f / height, height), 1};
  if (box.right <= box.left || box.bottom <= box.top) return D3D11_BOX{};
  return box;
}

// The game's pixels under the text of the frames in flight, per chain (its
// private data). A swap effect that keeps the buffers (sequential, flip
// sequential) brings each of the chain's BufferCount buffers back as the
// back buffer BufferCount presents after it was drawn: the pixels kept
// before the text went on go back then, right after that present. A copy
// of the box each way, on the GPU.
class KeptBoxes final : public IUnknown {
 public:
  struct Slot {
    IUnknown* texture = nullptr;  // the API's texture, box-sized or larger
    UINT textureWidth = 0, textureHeight = 0;
    DXGI_FORMAT format = DXGI_FORMAT_UNKNOWN;
    D3D11_BOX box{};
    UINT bufferWidth = 0, bufferHeight = 0;  // of the buffer it came from
    bool valid = false;
  };
  static constexpr UINT kMaxBuffers = DXGI_MAX_SWAP_CHAIN_BUFFERS;

  // The chain's, made when absent and make is set; with a reference.
  static KeptBoxes* Of(IDXGISwapChain* chain, bool make) {
    IUnknown* found = nullptr;
    UINT size = sizeof found;
    if (SUCCEEDED(chain->GetPrivateData(kKeptGuid, &size, &found)) && size == sizeof found && found) {
      return static_cast<KeptBoxes*>(found);
    }
    if (!make) return nullptr;
    KeptBoxes* made = new (std::nothrow) KeptBoxes;
    if (!made) return nullptr;
    if (FAILED(chain->SetPrivateDataInterface(kKeptGuid, made))) {
      made->Release();
      return nullptr;
    }
    return made;
  }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** object) override {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (id != __uuidof(IUnknown)) return E_NOINTERFACE;
    AddRef();
    *object = this;
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(InterlockedIncrement(&references_)); }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = static_cast<ULONG>(InterlockedDecrement(&references_));
    if (left == 0) delete this;
    return left;
  }

  Slot& Current() { return slots_[presents_ % buffers_]; }
  void Invalidate(const Slot* slot) { slots_[slot - slots_].valid = false; }
  // The chain's buffer count of this frame; a change forgets what was kept.
  void Buffers(UINT count) {
    count = count == 0 ? 1 : count > kMaxBuffers ? kMaxBuffers : count;
    if (count == buffers_) return;
    for (Slot& slot : slots_) slot.valid = false;
    buffers_ = count;
  }
  // After the present of a frame (drawn or not): the slot of the buffer
  // that is the back buffer now, to be put back when valid, or null. A
  // present that failed showed nothing and moved no buffer.
  Slot* Presented(bool kept, bool shown) {
    Slot& current = Current();
    if (!kept) current.valid = false;
    if (shown) ++presents_;
    Slot& back = Current();
    return back.valid ? &back : nullptr;
  }

 private:
  KeptBoxes() = default;
  ~KeptBoxes() {
    for (Slot& slot : slots_) SafeRelease(slot.texture);
  }
  volatile LONG references_ = 1;
  Slot slots_[kMaxBuffers];
  UINT buffers_ = 1;
  UINT presents_ = 0;
};

// Whether chain's swap effect keeps its buffers' pixels, and how many.
bool KeepsBuffers(IDXGISwapChain* chain, UINT* buffers) {
  DXGI_SWAP_CHAIN_DESC desc{};
  if (FAILED(chain->GetDesc(&desc))) return false;
  *buffers = desc.BufferCount;
  return desc.SwapEffect == DXGI_SWAP_EFFECT_SEQUENTIAL || desc.SwapEffect == DXGI_SWAP_EFFECT_FLIP_SEQUENTIAL;
}

// Copies box of buffer into slot's texture (made or made larger first);
// false leaves the slot empty. Predication is off while it runs.
template <typename Api>
bool KeepBox(const typename Api::Kit& kit, typename Api::Texture* buffer, const typename Api::TextureDesc& desc,
             const D3D11_BOX& box, KeptBoxes::Slot& slot) {
  slot.valid = false;
  const UINT width = box.right - box.left, height = box.bottom - box.top;
  if (width == 0 || desc.SampleDesc.Count > 1) return false;
  if (!slot.texture || slot.format != desc.Format || slot.textureWidth < width || slot.textureHeight < height) {
    SafeRelease(slot.texture);
    typename Api::TextureDesc keptDesc{};
    keptDesc.Width = width > slot.textureWidth ? width : slot.textureWidth;
    keptDesc.Height = height > slot.textureHeight ? height : slot.textureHeight;
    keptDesc.MipLevels = 1;
    keptDesc.ArraySize = 1;
    keptDesc.Format = desc.Format;
    keptDesc.SampleDesc.Count = 1;
    keptDesc.Usage = Api::kUsageDefault;
    typename Api::Texture* made = nullptr;
    if (FAILED(kit.device->CreateTexture2D(&keptDesc, nullptr, &made))) return false;
    slot.texture = made;
    slot.textureWidth = keptDesc.Width;
    slot.textureHeight = keptDesc.Height;
    slot.format = desc.Format;
  }
  Api::Copy(kit, static_cast<typename Api::Texture*>(slot.texture), 0, 0, buffer, box);
  slot.box = box;
  slot.bufferWidth = desc.Width;
  slot.bufferHeight = desc.Height;
  slot.valid = true;
  return true;
}

// Puts slot's pixels back into chain's back buffer, when it is still of
// the size and format they came from.
template <typename Api>
void PutBoxBack(IDXGISwapChain* chain, const typename Api::Kit& kit, const KeptBoxes::Slot& slot) {
  ComRef<typename Api::Texture> buffer;
  if (FAILED(chain->GetBuffer(0, __uuidof(typename Api::Texture), buffer.outVoid())) || !buffer) return;
  typename Api::TextureDesc desc{};
  buffer->GetDesc(&desc);
  if (desc.Width != slot.bufferWidth || desc.Height != slot.bufferHeight || desc.Format != slot.format) return;
  const D3D11_BOX from{0, 0, 0, slot.box.right - slot.box.left, slot.box.bottom - slot.box.top, 1};
  auto* p = Api::Pipeline(kit);
  ComRef<typename Api::Predicate> predicate;
  BOOL value = FALSE;
  p->GetPredication(predicate.out(), &value);
  if (predicate) p->SetPredication(nullptr, FALSE);
  Api::Copy(kit, buffer.get(), slot.box.left, slot.box.top, static_cast<typename Api::Texture*>(slot.texture), from);
  if (predicate) p->SetPredication(predicate.get(), value);
}

// The client-to-buffer layout needs the buffer's size; D3D10 and D3D11 share
// the vertex format, the input layout and the state descriptions' values.
constexpr D3D11_INPUT_ELEMENT_DESC kLayout11[] = {
    {"POSITION", 0, DXGI_FORMAT_R32G32_FLOAT, 0, 0, D3D11_INPUT_PER_VERTEX_DATA, 0},
    {"TEXCOORD", 0, DXGI_FORMAT_R32G32_FLOAT, 0, 8, D3D11_INPUT_PER_VERTEX_DATA, 0}};
constexpr D3D10_INPUT_ELEMENT_DESC kLayout10[] = {
    {"POSITION", 0, DXGI_FORMAT_R32G32_FLOAT, 0, 0, D3D10_INPUT_PER_VERTEX_DATA, 0},
    {"TEXCOORD", 0, DXGI_FORMAT_R32G32_FLOAT, 0, 8, D3D10_INPUT_PER_VERTEX_DATA, 0}};

// Hands the objects to the chain: each held by the owner's private data (the
// vertex buffer, which nothing else of ours refers to), the owner by the
// chain's, the plain pointers beside it. False leaves the chain as it was.
template <typename Owner, typename Kit>
bool GiveToChain(IDXGISwapChain* chain, Owner* owner, IUnknown* const* held, int heldCount, const Kit& kit) {
  for (int i = 0; i < heldCount; ++i) {
    if (FAILED(owner->SetPrivateDataInterface(HeldGuid(i), held[i]))) return false;
  }
  if (FAILED(chain->SetPrivateDataInterface(kOwnerGuid, owner))) return false;
  if (FAILED(chain->SetPrivateData(kKitGuid, sizeof kit, &kit))) {
    chain->SetPrivateDataInterface(kOwnerGuid, nullptr);
    return false;
  }
  return true;
}

// What Direct3D 10 and 11 call alike, over each one's types (Dxgi10 and
// Dxgi11 below): the atlas texture, the back buffer's target view, and the
// frame's draw on the API's Pipeline (the immediate context, or the device
// itself in Direct3D 10).

// The atlas as an immutable R8 texture (the shader reads red).
template <typename Api>
typename Api::ResourceView* AtlasView(typename Api::Device* device, const GlyphAtlas& atlas) {
  typename Api::TextureDesc desc{};
  desc.Width = atlas.width();
  desc.Height = atlas.height();
  desc.MipLevels = 1;
  desc.ArraySize = 1;
  desc.Format = DXGI_FORMAT_R8_UNORM;
  desc.SampleDesc.Count = 1;
  desc.Usage = Api::kUsageImmutable;
  desc.BindFlags = Api::kBindShaderResource;
  typename Api::SubresourceData data{atlas.coverage(), static_cast<UINT>(atlas.width()), 0};
  ComRef<typename Api::Texture> texture;
  if (FAILED(device->CreateTexture2D(&desc, &data, texture.out()))) return nullptr;
  typename Api::ResourceView* view = nullptr;
  if (FAILED(device->CreateShaderResourceView(texture.get(), nullptr, &view))) view = nullptr;
  return view;
}

// Hands the kit to the chain (GiveToChain) when all of it was made; the
// chain holds what it was given from here on, or nothing is left.
template <typename Owner, typename Kit>
bool HandKitToChain(IDXGISwapChain* chain, bool made, Owner* vertices, IUnknown* const (&held)[8], const Kit& kit) {
  made = made && GiveToChain(chain, vertices, held, 8, kit);
  for (IUnknown* object : held) {
    if (object) object->Release();
  }
  if (vertices) vertices->Release();
  return made;
}

template <typename Api>
bool DrawWith(IDXGISwapChain* chain, const typename Api::Kit& kit, HWND window, const CounterText& text) {
  const GlyphAtlas* atlas = CounterGlyphAtlas();
  if (!atlas) return false;
  ComRef<typename Api::Texture> buffer;
  if (FAILED(chain->GetBuffer(0, __uuidof(typename Api::Texture), buffer.outVoid())) || !buffer) return false;
  typename Api::TextureDesc desc{};
  buffer->GetDesc(&desc);
  typename Api::TargetViewDesc viewDesc{};
  viewDesc.Format = TargetFormat(desc.Format);
  viewDesc.ViewDimension = desc.SampleDesc.Count > 1 ? Api::kTargetView2DMS : Api::kTargetView2D;
  ComRef<typename Api::TargetView> view;
  const bool drawable = viewDesc.Format != DXGI_FORMAT_UNKNOWN && (desc.BindFlags & Api::kBindRenderTarget) &&
                        desc.ArraySize == 1 && desc.Width > 0 && desc.Height > 0;
  if (!drawable) {
    NoteFrameTextFallback(FrameTextFallback::kFormat);
    return false;
  }
  if (FAILED(kit.device->CreateRenderTargetView(buffer.get(), &viewDesc, view.out()))) {
    NoteFrameTextFallback(FrameTextFallback::kMakeFailed);
    return false;
  }

  Vertex corners[kMaxVertices];
  const UINT vertexCount = TextVertices(*atlas, text, window, desc.Width, desc.Height, corners);
  void* mapped = nullptr;
  if (!Api::MapVertices(kit, &mapped)) return false;
  memcpy(mapped, corners, vertexCount * sizeof *corners);
  Api::UnmapVertices(kit);

  auto* p = Api::Pipeline(kit);
  typename Api::Saved saved;
  saved.Capture(p);
  const UINT stride = sizeof(Vertex), offset = 0;
  const typename Api::Viewport viewport = Api::WholeTarget(desc.Width, desc.Height);
  const FLOAT noFactor[4] = {};
  typename Api::Buffer* vertices = kit.vertices;
  typename Api::ResourceView* resource = kit.atlas;
  typename Api::SamplerState* sampler = kit.sampler;
  p->IASetInputLayout(kit.layout);
  p->IASetPrimitiveTopology(Api::kTriangleList);
  p->IASetVertexBuffers(0, 1, &vertices, &stride, &offset);
  Api::SetShaders(p, kit);
  p->PSSetShaderResources(0, 1, &resource);
  p->PSSetSamplers(0, 1, &sampler);
  p->RSSetState(kit.raster);
  p->RSSetViewports(1, &viewport);
  typename Api::TargetView* const target = view.get();
  p->OMSetRenderTargets(1, &target, nullptr);
  p->OMSetBlendState(kit.blend, noFactor, 0xffffffff);
  p->OMSetDepthStencilState(kit.depth, 0);
  p->SetPredication(nullptr, FALSE);
  UINT buffers = 0;
  if (KeepsBuffers(chain, &buffers)) {
    if (ComRef<KeptBoxes> kept{KeptBoxes::Of(chain, true)}) {
      kept->Buffers(buffers);
      KeepBox<Api>(kit, buffer.get(), desc, TextBox(corners, vertexCount, desc.Width, desc.Height), kept->Current());
    }
  }
  p->Draw(vertexCount, 0);
  saved.Restore(p);
  return true;
}

// The shader-resource views bound in one stage, kept so that what the
// runtime unbinds behind our back is set back: binding the back buffer as
// our target unbinds every view of it, in every stage. Only the slots that
// changed are set again.
template <typename Pipeline, typename View>
struct ViewStage {
  void (STDMETHODCALLTYPE Pipeline::*get)(UINT first, UINT count, View** views);
  void (STDMETHODCALLTYPE Pipeline::*set)(UINT first, UINT count, View* const* views);
};

template <typename Pipeline, typename View, UINT kSlots>
struct StageViews {
  View* views[kSlots] = {};
  UINT count = 0;  // up to the last bound slot

  // minimum: slots compared whatever is bound (those we bind ourselves).
  void Capture(Pipeline* p, const ViewStage<Pipeline, View>& stage, UINT minimum) {
    (p->*stage.get)(0, kSlots, views);
    count = minimum;
    for (UINT i = 0; i < kSlots; ++i) {
      if (views[i]) count = i + 1;
    }
  }
  void Restore(Pipeline* p, const ViewStage<Pipeline, View>& stage) {
    View* now[kSlots] = {};
    if (count) (p->*stage.get)(0, count, now);
    for (UINT i = 0; i < count; ++i) {
      if (now[i] != views[i]) (p->*stage.set)(i, 1, &views[i]);
      SafeRelease(now[i]);
      SafeRelease(views[i]);
    }
    count = 0;
  }
};

// ---- Direct3D 11 ----

struct Kit11 {
  int api;  // 11
  ID3D11Device* device;
  ID3D11DeviceContext* context;
  ID3D11VertexShader* vertexShader;
  ID3D11PixelShader* pixelShader;
  ID3D11InputLayout* layout;
  ID3D11Buffer* vertices;
  ID3D11ShaderResourceView* atlas;
  ID3D11SamplerState* sampler;
  ID3D11BlendState* blend;
  ID3D11RasterizerState* raster;
  ID3D11DepthStencilState* depth;
};

constexpr UINT kMaxClassInstances = 256;

// A shader stage's shader with its class instances.
template <typename Shader>
struct StageShader11 {
  Shader* shader = nullptr;
  ID3D11ClassInstance* instances[kMaxClassInstances] = {};
  UINT instanceCount = kMaxClassInstances;
  void Release() {
    SafeRelease(shader);
    for (UINT i = 0; i < instanceCount && i < kMaxClassInstances; ++i) SafeRelease(instances[i]);
  }
};

// Each stage's views, the pixel stage's (where the atlas goes) among them.
using ViewStage11 = ViewStage<ID3D11DeviceContext, ID3D11ShaderResourceView>;
constexpr ViewStage11 kViewStages11[] = {
    {&ID3D11DeviceContext::VSGetShaderResources, &ID3D11DeviceContext::VSSetShaderResources},
    {&ID3D11DeviceContext::HSGetShaderResources, &ID3D11DeviceContext::HSSetShaderResources},
    {&ID3D11DeviceContext::DSGetShaderResources, &ID3D11DeviceContext::DSSetShaderResources},
    {&ID3D11DeviceContext::GSGetShaderResources, &ID3D11DeviceContext::GSSetShaderResources},
    {&ID3D11DeviceContext::PSGetShaderResources, &ID3D11DeviceContext::PSSetShaderResources},
    {&ID3D11DeviceContext::CSGetShaderResources, &ID3D11DeviceContext::CSSetShaderResources}};
constexpr UINT kStages11 = sizeof kViewStages11 / sizeof kViewStages11[0];
constexpr UINT kPixelStage11 = 4;

// What our draw changes on the immediate context, as the game left it.
struct Saved11 {
  ID3D11InputLayout* layout = nullptr;
  D3D11_PRIMITIVE_TOPOLOGY topology = D3D11_PRIMITIVE_TOPOLOGY_UNDEFINED;
  ID3D11Buffer* vertexBuffer = nullptr;
  UINT stride = 0, offset = 0;
  StageShader11<ID3D11VertexShader> vs;
  StageShader11<ID3D11HullShader> hs;
  StageShader11<ID3D11DomainShader> ds;
  StageShader11<ID3D11GeometryShader> gs;
  StageShader11<ID3D11PixelShader> ps;
  using Views = StageViews<ID3D11DeviceContext, ID3D11ShaderResourceView, D3D11_COMMONSHADER_INPUT_RESOURCE_SLOT_COUNT>;
  Views views[kStages11];
  // The compute stage's unordered-access views, unbound by our target too.
  ID3D11UnorderedAccessView* computeUavs[D3D11_PS_CS_UAV_REGISTER_COUNT] = {};
  ID3D11SamplerState* sampler = nullptr;
  ID3D11RasterizerState* raster = nullptr;
  UINT viewportCount = 0;
  D3D11_VIEWPORT viewports[D3D11_VIEWPORT_AND_SCISSORRECT_OBJECT_COUNT_PER_PIPELINE] = {};
  ID3D11RenderTargetView* targets[D3D11_SIMULTANEOUS_RENDER_TARGET_COUNT] = {};
  ID3D11DepthStencilView* depthTarget = nullptr;
  ID3D11UnorderedAccessView* uavs[D3D11_PS_CS_UAV_REGISTER_COUNT] = {};
  ID3D11BlendState* blend = nullptr;
  FLOAT blendFactor[4] = {};
  UINT sampleMask = 0;
  ID3D11DepthStencilState* depth = nullptr;
  UINT stencilRef = 0;
  ID3D11Predicate* predicate = nullptr;
  BOOL predicateValue = FALSE;

  void Capture(ID3D11DeviceContext* c) {
    c->IAGetInputLayout(&layout);
    c->IAGetPrimitiveTopology(&topology);
    c->IAGetVertexBuffers(0, 1, &vertexBuffer, &stride, &offset);
    c->VSGetShader(&vs.shader, vs.instances, &vs.instanceCount);
    c->HSGetShader(&hs.shader, hs.instances, &hs.instanceCount);
    c->DSGetShader(&ds.shader, ds.instances, &ds.instanceCount);
    c->GSGetShader(&gs.shader, gs.instances, &gs.instanceCount);
    c->PSGetShader(&ps.shader, ps.instances, &ps.instanceCount);
    for (UINT s = 0; s < kStages11; ++s) views[s].Capture(c, kViewStages11[s], s == kPixelStage11 ? 1 : 0);
    c->CSGetUnorderedAccessViews(0, D3D11_PS_CS_UAV_REGISTER_COUNT, computeUavs);
    c->PSGetSamplers(0, 1, &sampler);
    c->RSGetState(&raster);
    c->RSGetViewports(&viewportCount, nullptr);
    if (viewportCount > D3D11_VIEWPORT_AND_SCISSORRECT_OBJECT_COUNT_PER_PIPELINE) {
      viewportCount = D3D11_VIEWPORT_AND_SCISSORRECT_OBJECT_COUNT_PER_PIPELINE;
    }
    if (viewportCount) c->RSGetViewports(&viewportCount, viewports);
    c->OMGetRenderTargetsAndUnorderedAccessViews(D3D11_SIMULTANEOUS_RENDER_TARGET_COUNT, targets, &depthTarget, 0,
                                                 D3D11_PS_CS_UAV_REGISTER_COUNT, uavs);
    c->OMGetBlendState(&blend, blendFactor, &sampleMask);
    c->OMGetDepthStencilState(&depth, &stencilRef);
    c->GetPredication(&predicate, &predicateValue);
  }

  // Puts everything back and lets go of the game's objects.
  void Restore(ID3D11DeviceContext* c) {
    c->IASetInputLayout(layout);
    c->IASetPrimitiveTopology(topology);
    c->IASetVertexBuffers(0, 1, &vertexBuffer, &stride, &offset);
    c->VSSetShader(vs.shader, vs.instances, vs.instanceCount);
    c->HSSetShader(hs.shader, hs.instances, hs.instanceCount);
    c->DSSetShader(ds.shader, ds.instances, ds.instanceCount);
    c->GSSetShader(gs.shader, gs.instances, gs.instanceCount);
    c->PSSetShader(ps.shader, ps.instances, ps.instanceCount);
    c->PSSetSamplers(0, 1, &sampler);
    c->RSSetState(raster);
    c->RSSetViewports(viewportCount, viewports);
    c->OMSetRenderTargets(D3D11_SIMULTANEOUS_RENDER_TARGET_COUNT, targets, depthTarget);
    // Render targets and pixel-shader UAVs share the output slots; UAVs
    // start after the last target, their hidden counters kept (-1).
    UINT firstUav = D3D11_PS_CS_UAV_REGISTER_COUNT;
    for (UINT i = 0; i < D3D11_PS_CS_UAV_REGISTER_COUNT; ++i) {
      if (uavs[i] && i < firstUav) firstUav = i;
    }
    if (firstUav < D3D11_PS_CS_UAV_REGISTER_COUNT) {
      UINT keep[D3D11_PS_CS_UAV_REGISTER_COUNT];
      for (UINT& k : keep) k = static_cast<UINT>(-1);
      c->OMSetRenderTargetsAndUnorderedAccessViews(D3D11_KEEP_RENDER_TARGETS_AND_DEPTH_STENCIL, nullptr, nullptr,
                                                   firstUav, D3D11_PS_CS_UAV_REGISTER_COUNT - firstUav, uavs + firstUav,
                                                   keep);
    }
    c->OMSetBlendState(blend, blendFactor, sampleMask);
    c->OMSetDepthStencilState(depth, stencilRef);
    c->SetPredication(predicate, predicateValue);
    // Views last: the game's targets are bound again first, and a view of
    // the back buffer may be bound only once our target has let go of it.
    for (UINT s = 0; s < kStages11; ++s) views[s].Restore(c, kViewStages11[s]);
    ID3D11UnorderedAccessView* nowUavs[D3D11_PS_CS_UAV_REGISTER_COUNT] = {};
    c->CSGetUnorderedAccessViews(0, D3D11_PS_CS_UAV_REGISTER_COUNT, nowUavs);
    for (UINT i = 0; i < D3D11_PS_CS_UAV_REGISTER_COUNT; ++i) {
      const UINT keepCounter = static_cast<UINT>(-1);
      if (nowUavs[i] != computeUavs[i]) c->CSSetUnorderedAccessViews(i, 1, &computeUavs[i], &keepCounter);
      SafeRelease(nowUavs[i]);
      SafeRelease(computeUavs[i]);
    }

    SafeRelease(layout);
    SafeRelease(vertexBuffer);
    vs.Release();
    hs.Release();
    ds.Release();
    gs.Release();
    ps.Release();
    SafeRelease(sampler);
    SafeRelease(raster);
    for (auto*& t : targets) SafeRelease(t);
    SafeRelease(depthTarget);
    for (auto*& u : uavs) SafeRelease(u);
    SafeRelease(blend);
    SafeRelease(depth);
    SafeRelease(predicate);
  }
};

struct Dxgi11 {
  using Kit = Kit11;
  using Device = ID3D11Device;
  using Texture = ID3D11Texture2D;
  using TextureDesc = D3D11_TEXTURE2D_DESC;
  using SubresourceData = D3D11_SUBRESOURCE_DATA;
  using ResourceView = ID3D11ShaderResourceView;
  using TargetView = ID3D11RenderTargetView;
  using TargetViewDesc = D3D11_RENDER_TARGET_VIEW_DESC;
  using Buffer = ID3D11Buffer;
  using SamplerState = ID3D11SamplerState;
  using Viewport = D3D11_VIEWPORT;
  using Saved = Saved11;
  static constexpr D3D11_USAGE kUsageImmutable = D3D11_USAGE_IMMUTABLE;
  static constexpr UINT kBindShaderResource = D3D11_BIND_SHADER_RESOURCE;
  static constexpr UINT kBindRenderTarget = D3D11_BIND_RENDER_TARGET;
  static constexpr D3D11_RTV_DIMENSION kTargetView2D = D3D11_RTV_DIMENSION_TEXTURE2D;
  static constexpr D3D11_RTV_DIMENSION kTargetView2DMS = D3D11_RTV_DIMENSION_TEXTURE2DMS;
  static constexpr D3D11_PRIMITIVE_TOPOLOGY kTriangleList = D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST;

  using Predicate = ID3D11Predicate;
  static constexpr D3D11_USAGE kUsageDefault = D3D11_USAGE_DEFAULT;
  static void Copy(const Kit& kit, ID3D11Texture2D* to, UINT x, UINT y, ID3D11Texture2D* from, const D3D11_BOX& box) {
    kit.context->CopySubresourceRegion(to, 0, x, y, 0, from, 0, &box);
  }
  static ID3D11DeviceContext* Pipeline(const Kit& kit) { return kit.context; }
  static bool MapVertices(const Kit& kit, void** data) {
    D3D11_MAPPED_SUBRESOURCE mapped{};
    if (FAILED(kit.context->Map(kit.vertices, 0, D3D11_MAP_WRITE_DISCARD, 0, &mapped))) return false;
    *data = mapped.pData;
    return true;
  }
  static void UnmapVertices(const Kit& kit) { kit.context->Unmap(kit.vertices, 0); }
  static Viewport WholeTarget(UINT width, UINT height) {
    return {0.0f, 0.0f, static_cast<float>(width), static_cast<float>(height), 0.0f, 1.0f};
  }
  static void SetShaders(ID3D11DeviceContext* c, const Kit& kit) {
    c->VSSetShader(kit.vertexShader, nullptr, 0);
    c->HSSetShader(nullptr, nullptr, 0);
    c->DSSetShader(nullptr, nullptr, 0);
    c->GSSetShader(nullptr, nullptr, 0);
    c->PSSetShader(kit.pixelShader, nullptr, 0);
  }
};

bool BuildKit11(IDXGISwapChain* chain, ID3D11Device* device, const GlyphAtlas& atlas, Kit11& kit) {
  if (device->GetFeatureLevel() < D3D_FEATURE_LEVEL_10_0) return false;
  kit = {};
  kit.api = 11;
  kit.device = device;
  device->GetImmediateContext(&kit.context);
  if (!kit.context) return false;
  // The device outlives the chain's private data; no reference of ours is needed.
  kit.context->Release();

  const ShaderBytes vs = FrameTextVertexShader(), ps = FrameTextPixelShader();
  D3D11_BUFFER_DESC bufferDesc{
      kMaxVertices * sizeof(Vertex), D3D11_USAGE_DYNAMIC, D3D11_BIND_VERTEX_BUFFER, D3D11_CPU_ACCESS_WRITE, 0, 0};
  D3D11_SAMPLER_DESC samplerDesc{};
  samplerDesc.Filter = D3D11_FILTER_MIN_MAG_MIP_LINEAR;
  samplerDesc.AddressU = samplerDesc.AddressV = samplerDesc.AddressW = D3D11_TEXTURE_ADDRESS_CLAMP;
  samplerDesc.ComparisonFunc = D3D11_COMPARISON_NEVER;
  samplerDesc.MaxLOD = D3D11_FLOAT32_MAX;
  D3D11_BLEND_DESC blendDesc{};
  D3D11_RENDER_TARGET_BLEND_DESC& target = blendDesc.RenderTarget[0];
  target.BlendEnable = TRUE;
  target.SrcBlend = D3D11_BLEND_SRC_ALPHA;
  target.DestBlend = D3D11_BLEND_INV_SRC_ALPHA;
  target.BlendOp = D3D11_BLEND_OP_ADD;
  // The buffer's own alpha stays: a composed chain shows through it.
  target.SrcBlendAlpha = D3D11_BLEND_ZERO;
  target.DestBlendAlpha = D3D11_BLEND_ONE;
  target.BlendOpAlpha = D3D11_BLEND_OP_ADD;
  target.RenderTargetWriteMask = D3D11_COLOR_WRITE_ENABLE_ALL;
  D3D11_RASTERIZER_DESC rasterDesc{};
  rasterDesc.FillMode = D3D11_FILL_SOLID;
  rasterDesc.CullMode = D3D11_CULL_NONE;
  rasterDesc.DepthClipEnable = TRUE;
  D3D11_DEPTH_STENCIL_DESC depthDesc{};
  depthDesc.DepthWriteMask = D3D11_DEPTH_WRITE_MASK_ZERO;
  depthDesc.DepthFunc = D3D11_COMPARISON_ALWAYS;

  bool made = SUCCEEDED(device->CreateBuffer(&bufferDesc, nullptr, &kit.vertices)) &&
              SUCCEEDED(device->CreateVertexShader(vs.data, vs.size, nullptr, &kit.vertexShader)) &&
              SUCCEEDED(device->CreatePixelShader(ps.data, ps.size, nullptr, &kit.pixelShader)) &&
              SUCCEEDED(device->CreateInputLayout(kLayout11, 2, vs.data, vs.size, &kit.layout)) &&
              (kit.atlas = AtlasView<Dxgi11>(device, atlas)) != nullptr &&
              SUCCEEDED(device->CreateSamplerState(&samplerDesc, &kit.sampler)) &&
              SUCCEEDED(device->CreateBlendState(&blendDesc, &kit.blend)) &&
              SUCCEEDED(device->CreateRasterizerState(&rasterDesc, &kit.raster)) &&
              SUCCEEDED(device->CreateDepthStencilState(&depthDesc, &kit.depth));
  IUnknown* held[] = {kit.vertexShader, kit.pixelShader, kit.layout, kit.atlas,
                      kit.sampler,      kit.blend,       kit.raster, kit.depth};
  return HandKitToChain(chain, made, kit.vertices, held, kit);
}

// ---- Direct3D 10 ----

struct Kit10 {
  int api;  // 10
  ID3D10Device* device;
  ID3D10VertexShader* vertexShader;
  ID3D10PixelShader* pixelShader;
  ID3D10InputLayout* layout;
  ID3D10Buffer* vertices;
  ID3D10ShaderResourceView* atlas;
  ID3D10SamplerState* sampler;
  ID3D10BlendState* blend;
  ID3D10RasterizerState* raster;
  ID3D10DepthStencilState* depth;
};

using ViewStage10 = ViewStage<ID3D10Device, ID3D10ShaderResourceView>;
constexpr ViewStage10 kViewStages10[] = {{&ID3D10Device::VSGetShaderResources, &ID3D10Device::VSSetShaderResources},
                                         {&ID3D10Device::GSGetShaderResources, &ID3D10Device::GSSetShaderResources},
                                         {&ID3D10Device::PSGetShaderResources, &ID3D10Device::PSSetShaderResources}};
constexpr UINT kStages10 = sizeof kViewStages10 / sizeof kViewStages10[0];
constexpr UINT kPixelStage10 = 2;

struct Saved10 {
  ID3D10InputLayout* layout = nullptr;
  D3D10_PRIMITIVE_TOPOLOGY topology = D3D10_PRIMITIVE_TOPOLOGY_UNDEFINED;
  ID3D10Buffer* vertexBuffer = nullptr;
  UINT stride = 0, offset = 0;
  ID3D10VertexShader* vs = nullptr;
  ID3D10GeometryShader* gs = nullptr;
  ID3D10PixelShader* ps = nullptr;
  StageViews<ID3D10Device, ID3D10ShaderResourceView, D3D10_COMMONSHADER_INPUT_RESOURCE_SLOT_COUNT> views[kStages10];
  ID3D10SamplerState* sampler = nullptr;
  ID3D10RasterizerState* raster = nullptr;
  UINT viewportCount = 0;
  D3D10_VIEWPORT viewports[D3D10_VIEWPORT_AND_SCISSORRECT_OBJECT_COUNT_PER_PIPELINE] = {};
  ID3D10RenderTargetView* targets[D3D10_SIMULTANEOUS_RENDER_TARGET_COUNT] = {};
  ID3D10DepthStencilView* depthTarget = nullptr;
  ID3D10BlendState* blend = nullptr;
  FLOAT blendFactor[4] = {};
  UINT sampleMask = 0;
  ID3D10DepthStencilState* depth = nullptr;
  UINT stencilRef = 0;
  ID3D10Predicate* predicate = nullptr;
  BOOL predicateValue = FALSE;

  void Capture(ID3D10Device* d) {
    d->IAGetInputLayout(&layout);
    d->IAGetPrimitiveTopology(&topology);
    d->IAGetVertexBuffers(0, 1, &vertexBuffer, &stride, &offset);
    d->VSGetShader(&vs);
    d->GSGetShader(&gs);
    d->PSGetShader(&ps);
    for (UINT s = 0; s < kStages10; ++s) views[s].Capture(d, kViewStages10[s], s == kPixelStage10 ? 1 : 0);
    d->PSGetSamplers(0, 1, &sampler);
    d->RSGetState(&raster);
    d->RSGetViewports(&viewportCount, nullptr);
    if (viewportCount > D3D10_VIEWPORT_AND_SCISSORRECT_OBJECT_COUNT_PER_PIPELINE) {
      viewportCount = D3D10_VIEWPORT_AND_SCISSORRECT_OBJECT_COUNT_PER_PIPELINE;
    }
    if (viewportCount) d->RSGetViewports(&viewportCount, viewports);
    d->OMGetRenderTargets(D3D10_SIMULTANEOUS_RENDER_TARGET_COUNT, targets, &depthTarget);
    d->OMGetBlendState(&blend, blendFactor, &sampleMask);
    d->OMGetDepthStencilState(&depth, &stencilRef);
    d->GetPredication(&predicate, &predicateValue);
  }

  void Restore(ID3D10Device* d) {
    d->IASetInputLayout(layout);
    d->IASetPrimitiveTopology(topology);
    d->IASetVertexBuffers(0, 1, &vertexBuffer, &stride, &offset);
    d->VSSetShader(vs);
    d->GSSetShader(gs);
    d->PSSetShader(ps);
    d->PSSetSamplers(0, 1, &sampler);
    d->RSSetState(raster);
    d->RSSetViewports(viewportCount, viewports);
    d->OMSetRenderTargets(D3D10_SIMULTANEOUS_RENDER_TARGET_COUNT, targets, depthTarget);
    d->OMSetBlendState(blend, blendFactor, sampleMask);
    d->OMSetDepthStencilState(depth, stencilRef);
    d->SetPredication(predicate, predicateValue);
    for (UINT s = 0; s < kStages10; ++s) views[s].Restore(d, kViewStages10[s]);

    SafeRelease(layout);
    SafeRelease(vertexBuffer);
    SafeRelease(vs);
    SafeRelease(gs);
    SafeRelease(ps);
    SafeRelease(sampler);
    SafeRelease(raster);
    for (auto*& t : targets) SafeRelease(t);
    SafeRelease(depthTarget);
    SafeRelease(blend);
    SafeRelease(depth);
    SafeRelease(predicate);
  }
};

struct Dxgi10 {
  using Kit = Kit10;
  using Device = ID3D10Device;
  using Texture = ID3D10Texture2D;
  using TextureDesc = D3D10_TEXTURE2D_DESC;
  using SubresourceData = D3D10_SUBRESOURCE_DATA;
  using ResourceView = ID3D10ShaderResourceView;
  using TargetView = ID3D10RenderTargetView;
  using TargetViewDesc = D3D10_RENDER_TARGET_VIEW_DESC;
  using Buffer = ID3D10Buffer;
  using SamplerState = ID3D10SamplerState;
  using Viewport = D3D10_VIEWPORT;
  using Saved = Saved10;
  static constexpr D3D10_USAGE kUsageImmutable = D3D10_USAGE_IMMUTABLE;
  static constexpr UINT kBindShaderResource = D3D10_BIND_SHADER_RESOURCE;
  static constexpr UINT kBindRenderTarget = D3D10_BIND_RENDER_TARGET;
  static constexpr D3D10_RTV_DIMENSION kTargetView2D = D3D10_RTV_DIMENSION_TEXTURE2D;
  static constexpr D3D10_RTV_DIMENSION kTargetView2DMS = D3D10_RTV_DIMENSION_TEXTURE2DMS;
  static constexpr D3D10_PRIMITIVE_TOPOLOGY kTriangleList = D3D10_PRIMITIVE_TOPOLOGY_TRIANGLELIST;

  using Predicate = ID3D10Predicate;
  static constexpr D3D10_USAGE kUsageDefault = D3D10_USAGE_DEFAULT;
  static void Copy(const Kit& kit, ID3D10Texture2D* to, UINT x, UINT y, ID3D10Texture2D* from, const D3D11_BOX& box) {
    const D3D10_BOX box10{box.left, box.top, box.front, box.right, box.bottom, box.back};
    kit.device->CopySubresourceRegion(to, 0, x, y, 0, from, 0, &box10);
  }
  static ID3D10Device* Pipeline(const Kit& kit) { return kit.device; }
  static bool MapVertices(const Kit& kit, void** data) {
    return SUCCEEDED(kit.vertices->Map(D3D10_MAP_WRITE_DISCARD, 0, data));
  }
  static void UnmapVertices(const Kit& kit) { kit.vertices->Unmap(); }
  static Viewport WholeTarget(UINT width, UINT height) { return {0, 0, width, height, 0.0f, 1.0f}; }
  static void SetShaders(ID3D10Device* d, const Kit& kit) {
    d->VSSetShader(kit.vertexShader);
    d->GSSetShader(nullptr);
    d->PSSetShader(kit.pixelShader);
  }
};

bool BuildKit10(IDXGISwapChain* chain, ID3D10Device* device, const GlyphAtlas& atlas, Kit10& kit) {
  ComRef<ID3D10Device1> device1;
  if (SUCCEEDED(device->QueryInterface(__uuidof(ID3D10Device1), device1.outVoid())) && device1 &&
      device1->GetFeatureLevel() < D3D10_FEATURE_LEVEL_10_0) {
    return false;
  }
  kit = {};
  kit.api = 10;
  kit.device = device;

  const ShaderBytes vs = FrameTextVertexShader(), ps = FrameTextPixelShader();
  D3D10_BUFFER_DESC bufferDesc{kMaxVertices * sizeof(Vertex), D3D10_USAGE_DYNAMIC, D3D10_BIND_VERTEX_BUFFER,
                               D3D10_CPU_ACCESS_WRITE, 0};
  D3D10_SAMPLER_DESC samplerDesc{};
  samplerDesc.Filter = D3D10_FILTER_MIN_MAG_MIP_LINEAR;
  samplerDesc.AddressU = samplerDesc.AddressV = samplerDesc.AddressW = D3D10_TEXTURE_ADDRESS_CLAMP;
  samplerDesc.ComparisonFunc = D3D10_COMPARISON_NEVER;
  samplerDesc.MaxLOD = D3D10_FLOAT32_MAX;
  D3D10_BLEND_DESC blendDesc{};
  blendDesc.BlendEnable[0] = TRUE;
  blendDesc.SrcBlend = D3D10_BLEND_SRC_ALPHA;
  blendDesc.DestBlend = D3D10_BLEND_INV_SRC_ALPHA;
  blendDesc.BlendOp = D3D10_BLEND_OP_ADD;
  blendDesc.SrcBlendAlpha = D3D10_BLEND_ZERO;
  blendDesc.DestBlendAlpha = D3D10_BLEND_ONE;
  blendDesc.BlendOpAlpha = D3D10_BLEND_OP_ADD;
  blendDesc.RenderTargetWriteMask[0] = D3D10_COLOR_WRITE_ENABLE_ALL;
  D3D10_RASTERIZER_DESC rasterDesc{};
  rasterDesc.FillMode = D3D10_FILL_SOLID;
  rasterDesc.CullMode = D3D10_CULL_NONE;
  rasterDesc.DepthClipEnable = TRUE;
  D3D10_DEPTH_STENCIL_DESC depthDesc{};
  depthDesc.DepthWriteMask = D3D10_DEPTH_WRITE_MASK_ZERO;
  depthDesc.DepthFunc = D3D10_COMPARISON_ALWAYS;

  bool made = SUCCEEDED(device->CreateBuffer(&bufferDesc, nullptr, &kit.vertices)) &&
              SUCCEEDED(device->CreateVertexShader(vs.data, vs.size, &kit.vertexShader)) &&
              SUCCEEDED(device->CreatePixelShader(ps.data, ps.size, &kit.pixelShader)) &&
              SUCCEEDED(device->CreateInputLayout(kLayout10, 2, vs.data, vs.size, &kit.layout)) &&
              (kit.atlas = AtlasView<Dxgi10>(device, atlas)) != nullptr &&
              SUCCEEDED(device->CreateSamplerState(&samplerDesc, &kit.sampler)) &&
              SUCCEEDED(device->CreateBlendState(&blendDesc, &kit.blend)) &&
              SUCCEEDED(device->CreateRasterizerState(&rasterDesc, &kit.raster)) &&
              SUCCEEDED(device->CreateDepthStencilState(&depthDesc, &kit.depth));
  IUnknown* held[] = {kit.vertexShader, kit.pixelShader, kit.layout, kit.atlas,
                      kit.sampler,      kit.blend,       kit.raster, kit.depth};
  return HandKitToChain(chain, made, kit.vertices, held, kit);
}

bool MarkedD3D10(ID3D10Device* device) {
  BYTE mark = 0;
  UINT size = sizeof mark;
  return SUCCEEDED(device->GetPrivateData(kD3D10MarkGuid, &size, &mark)) && size == sizeof mark && mark == 1;
}

union Kit {
  int api;
  Kit10 d3d10;
  Kit11 d3d11;
};

// The chain's kit, made on its first drawn frame.
bool ChainKit(IDXGISwapChain* chain, Kit& kit) {
  UINT size = sizeof kit;
  if (SUCCEEDED(chain->GetPrivateData(kKitGuid, &size, &kit)) && (size == sizeof(Kit10) || size == sizeof(Kit11))) {
    return true;
  }
  const GlyphAtlas* atlas = CounterGlyphAtlas();
  if (!atlas) {
    NoteFrameTextFallback(FrameTextFallback::kNoAtlas);
    return false;
  }
  ComRef<ID3D10Device> device10;
  ComRef<ID3D11Device> device11;
  if (FAILED(chain->GetDevice(__uuidof(ID3D10Device), device10.outVoid()))) device10.release();
  if (FAILED(chain->GetDevice(__uuidof(ID3D11Device), device11.outVoid()))) device11.release();
  bool made = false;
  if (device10 && (!device11 || MarkedD3D10(device10.get()))) {
    made = BuildKit10(chain, device10.get(), *atlas, kit.d3d10);
  } else if (device11) {
    made = BuildKit11(chain, device11.get(), *atlas, kit.d3d11);
  }
  if (!made) NoteFrameTextFallback(FrameTextFallback::kMakeFailed);
  return made;
}

}  // namespace

bool DrawDxgiFrameText(IDXGISwapChain* chain, HWND window, const CounterText& text) {
  if (frameTextOff) return false;
  Kit kit;
  if (!ChainKit(chain, kit)) return false;
  return kit.api == 10 ? DrawWith<Dxgi10>(chain, kit.d3d10, window, text)
                       : DrawWith<Dxgi11>(chain, kit.d3d11, window, text);
}

void DxgiFramePresented(IDXGISwapChain* chain, bool drawn, HRESULT result) {
  ComRef<KeptBoxes> kept{KeptBoxes::Of(chain, false)};
  if (!kept) return;
  UINT buffers = 0;
  const bool keeps = KeepsBuffers(chain, &buffers);
  const KeptBoxes::Slot* back = kept->Presented(drawn && keeps, SUCCEEDED(result));
  if (!back || !keeps) return;
  Kit kit;
  UINT size = sizeof kit;
  if (FAILED(chain->GetPrivateData(kKitGuid, &size, &kit))) return;
  if (size == sizeof(Kit10) && kit.api == 10) {
    PutBoxBack<Dxgi10>(chain, kit.d3d10, *back);
  } else if (size == sizeof(Kit11) && kit.api == 11) {
    PutBoxBack<Dxgi11>(chain, kit.d3d11, *back);
  }
  kept->Invalidate(back);
}

void MarkD3D10Device(IUnknown* object) {
  ComRef<ID3D10Device> device;
  if (!object || FAILED(object->QueryInterface(__uuidof(ID3D10Device), device.outVoid())) || !device) return;
  const BYTE mark = 1;
  device->SetPrivateData(kD3D10MarkGuid, sizeof mark, &mark);
}
