// The counter drawn into a Direct3D 12 swap chain's back buffer: a command
// list of ours, recorded per frame and executed on the game's queue right
// before the real present, so the GPU runs it after every list the game
// submitted for the frame. A queue has no bound state to restore; what we
// must never do is wait for the GPU in the present, so each frame in flight
// has its own allocator and list, and a slot still in use skips the text.
// The atlas's coverage is drawn as geometry (see dxgi_frame_shaders.h): each
// row's run of texels of one coverage is a quad whose u is its alpha.
// Direct3D 12 methods that return a structure do it through a hidden
// pointer, as the system's compiler does; without this GCC expects registers.
#define WIDL_EXPLICIT_AGGREGATE_RETURNS
#include <windows.h>
#include <d3d12.h>
#include <dxgi1_4.h>

#include <cstring>
#include <new>

#include "com_ref.h"
#include "dxgi_frame_shaders.h"
#include "dxgi_frame_text.h"
#include "fallback_notes.h"
#include "frame_text.h"
#include "glyph_atlas.h"

namespace {

using SerializeRootSignatureFn = HRESULT(WINAPI*)(const D3D12_ROOT_SIGNATURE_DESC* desc,
                                                  D3D_ROOT_SIGNATURE_VERSION version, ID3DBlob** blob,
                                                  ID3DBlob** errors);

static_assert(kCounterColour == RGB(0, 255, 0));

// The swap chain's private data that holds our Chain12.
constexpr GUID kChain12Guid = {0x6c1d0e35, 0x8b2f, 0x4e77, {0x9a, 0x0b, 0x41, 0x52, 0x7e, 0x19, 0xd3, 0x12}};

// Frames of ours the GPU may still be working on; the one after those waits
// for nothing, it is skipped.
constexpr UINT kSlots = 4;
constexpr int kPipelines = 4;  // back-buffer formats seen by one chain

struct Vertex {
  float x, y, u, v;
};
// Runs of one coverage in the counter's and the rate line's ink, with room.
constexpr UINT kMaxRuns = 12288;
constexpr UINT kMaxVertices = kMaxRuns * 6;
constexpr UINT64 kVertexBytes = kMaxVertices * sizeof(Vertex);

// The render-target format for a back buffer of format; UNKNOWN for one we
// do not draw to.
DXGI_FORMAT TargetFormat(DXGI_FORMAT format) {
  switch (format) {
    case DXGI_FORMAT_R8G8B8A8_UNORM:
    case DXGI_FORMAT_R8G8B8A8_UNORM_SRGB:
    case DXGI_FORMAT_B8G8R8A8_UNORM:
    case DXGI_FORMAT_B8G8R8A8_UNORM_SRGB:
    case DXGI_FORMAT_R10G10B10A2_UNORM:
    case DXGI_FORMAT_R16G16B16A16_FLOAT:
      return format;
    case DXGI_FORMAT_R8G8B8A8_TYPELESS:
      return DXGI_FORMAT_R8G8B8A8_UNORM;
    case DXGI_FORMAT_B8G8R8A8_TYPELESS:
      return DXGI_FORMAT_B8G8R8A8_UNORM;
    case DXGI_FORMAT_R10G10B10A2_TYPELESS:
      return DXGI_FORMAT_R10G10B10A2_UNORM;
    case DXGI_FORMAT_R16G16B16A16_TYPELESS:
      return DXGI_FORMAT_R16G16B16A16_FLOAT;
    default:
      return DXGI_FORMAT_UNKNOWN;
  }
}

// The text's coverage runs as triangles in clip space for a target of width
// x height, placed as on window's client area: each texel row of a glyph
// quad split where the coverage changes. The vertex count, or 0 when there
// are more runs than kMaxRuns.
UINT TextVertices(const GlyphAtlas& atlas, const CounterText& text, HWND window, UINT width, UINT height,
                  Vertex* vertices) {
  const TargetMapping mapping = MapWindowToBackBuffer(width, height, window, nullptr, nullptr);
  TextCorner corners[kMaxTextCorners];
  const int count = TextTriangles(atlas, text, mapping, ClipSpaceYUp(width, height), corners);
  const int atlasWidth = atlas.width(), atlasHeight = atlas.height();
  const uint8_t* coverage = atlas.coverage();
  UINT n = 0;
  for (int i = 0; i + 6 <= count; i += 6) {
    // Top left, top right, bottom left (TextTriangles' order).
    const TextCorner& topLeft = corners[i];
    const TextCorner& topRight = corners[i + 1];
    const TextCorner& bottomLeft = corners[i + 2];
    const int tx0 = static_cast<int>(topLeft.u * atlasWidth + 0.5f);
    const int tx1 = static_cast<int>(topRight.u * atlasWidth + 0.5f);
    const int ty0 = static_cast<int>(topLeft.v * atlasHeight + 0.5f);
    const int ty1 = static_cast<int>(bottomLeft.v * atlasHeight + 0.5f);
    if (tx1 <= tx0 || ty1 <= ty0) continue;
    // Clip-space steps per texel, as the texture path stretches the quad.
    const float stepX = (topRight.x - topLeft.x) / static_cast<float>(tx1 - tx0);
    const float stepY = (bottomLeft.y - topLeft.y) / static_cast<float>(ty1 - ty0);
    for (int ty = ty0; ty < ty1; ++ty) {
      const uint8_t* row = coverage + ty * atlasWidth;
      const float y0 = topLeft.y + static_cast<float>(ty - ty0) * stepY, y1 = y0 + stepY;
      for (int tx = tx0; tx < tx1;) {
        const uint8_t c = row[tx];
        int end = tx + 1;
        while (end < tx1 && row[end] == c) ++end;
        if (c) {
          if (n + 6 > kMaxVertices) return 0;
          const float x0 = topLeft.x + static_cast<float>(tx - tx0) * stepX;
          const float x1 = topLeft.x + static_cast<float>(end - tx0) * stepX;
          const float a = static_cast<float>(c) / 255.0f;
          const Vertex run[6] = {{x0, y0, a, 0}, {x1, y0, a, 0}, {x0, y1, a, 0},
                                 {x0, y1, a, 0}, {x1, y0, a, 0}, {x1, y1, a, 0}};
          memcpy(vertices + n, run, sizeof run);
          n += 6;
        }
        tx = end;
      }
    }
  }
  return n;
}

D3D12_RESOURCE_BARRIER Transition(ID3D12Resource* resource, D3D12_RESOURCE_STATES from, D3D12_RESOURCE_STATES to) {
  D3D12_RESOURCE_BARRIER barrier{};
  barrier.Type = D3D12_RESOURCE_BARRIER_TYPE_TRANSITION;
  barrier.Transition.pResource = resource;
  barrier.Transition.Subresource = D3D12_RESOURCE_BARRIER_ALL_SUBRESOURCES;
  barrier.Transition.StateBefore = from;
  barrier.Transition.StateAfter = to;
  return barrier;
}

D3D12_RESOURCE_DESC BufferDesc(UINT64 bytes) {
  D3D12_RESOURCE_DESC desc{};
  desc.Dimension = D3D12_RESOURCE_DIMENSION_BUFFER;
  desc.Width = bytes;
  desc.Height = 1;
  desc.DepthOrArraySize = 1;
  desc.MipLevels = 1;
  desc.SampleDesc.Count = 1;
  desc.Layout = D3D12_TEXTURE_LAYOUT_ROW_MAJOR;
  return desc;
}

ID3D12Resource* Committed(ID3D12Device* device, D3D12_HEAP_TYPE type, const D3D12_RESOURCE_DESC& desc,
                          D3D12_RESOURCE_STATES state) {
  D3D12_HEAP_PROPERTIES heap{};
  heap.Type = type;
  ID3D12Resource* resource = nullptr;
  if (FAILED(device->CreateCommittedResource(&heap, D3D12_HEAP_FLAG_NONE, &desc, state, nullptr,
                                             __uuidof(ID3D12Resource), reinterpret_cast<void**>(&resource)))) {
    return nullptr;
  }
  return resource;
}

// Everything of ours for one swap chain, held by the chain's private data
// (so it goes with the chain). Made on the first drawn frame; only the
// pipelines follow the back buffer's format. No back buffer is referenced
// between frames, so ResizeBuffers finds none of ours.
class Chain12 final : public IUnknown {
 public:
  explicit Chain12(ID3D12CommandQueue* queue) : queue_(queue) { queue_->AddRef(); }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (!out) return E_POINTER;
    if (riid == __uuidof(IUnknown)) {
      AddRef();
      *out = static_cast<IUnknown*>(this);
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(InterlockedIncrement(&references_)); }
  ULONG STDMETHODCALLTYPE Release() override {
    const LONG left = InterlockedDecrement(&references_);
    if (left == 0) delete this;
    return static_cast<ULONG>(left);
  }

  bool Draw(IDXGISwapChain* chain, HWND window, const CounterText& text);
  // Makes what does not depend on the back buffers (on the thread that makes
  // the chain); a failure shows on the first frame, which then gets GDI.
  void Prepare() {
    AcquireSRWLockExclusive(&lock_);
    BuildOnce();
    ReleaseSRWLockExclusive(&lock_);
  }

 private:
  bool BuildOnce();
  ~Chain12();
  bool Build();
  bool BuildRootSignature();
  ID3D12PipelineState* Pipeline(DXGI_FORMAT format);

  struct Slot {
    ID3D12CommandAllocator* allocator = nullptr;
    ID3D12GraphicsCommandList* list = nullptr;
    ID3D12Resource* vertices = nullptr;  // upload heap, mapped for good
    Vertex* mapped = nullptr;
    UINT64 done = 0;  // the fence value that says the GPU is through with it
  };
  struct Pipeline12 {
    DXGI_FORMAT format = DXGI_FORMAT_UNKNOWN;
    ID3D12PipelineState* state = nullptr;
  };

  LONG references_ = 1;
  SRWLOCK lock_ = SRWLOCK_INIT;
  bool built_ = false, failed_ = false;
  ID3D12CommandQueue* queue_ = nullptr;
  ID3D12Device* device_ = nullptr;
  ID3D12Fence* fence_ = nullptr;
  UINT64 fenceValue_ = 0;
  UINT64 frame_ = 0;
  Slot slots_[kSlots];
  ID3D12DescriptorHeap* targets_ = nullptr;  // one RTV per slot
  UINT targetStep_ = 0;
  ID3D12RootSignature* rootSignature_ = nullptr;
  Pipeline12 pipelines_[kPipelines];
};

Chain12::~Chain12() {
  // The chain goes after the game's last frame; our last lists may still run
  // (a game waits for its own work, which came before ours). Bounded wait.
  if (fence_ && fence_->GetCompletedValue() < fenceValue_) {
    HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (event && SUCCEEDED(fence_->SetEventOnCompletion(fenceValue_, event))) WaitForSingleObject(event, 2000);
    if (event) CloseHandle(event);
  }
  for (Pipeline12& p : pipelines_) SafeRelease(p.state);
  SafeRelease(rootSignature_);
  SafeRelease(targets_);
  for (Slot& slot : slots_) {
    if (slot.vertices && slot.mapped) slot.vertices->Unmap(0, nullptr);
    SafeRelease(slot.vertices);
    SafeRelease(slot.list);
    SafeRelease(slot.allocator);
  }
  SafeRelease(fence_);
  SafeRelease(device_);
  SafeRelease(queue_);
}

bool Chain12::BuildRootSignature() {
  // d3d12.dll is loaded in any process with a queue; not imported, so the
  // library still loads where Direct3D 12 does not exist.
  HMODULE d3d12 = GetModuleHandleW(L"d3d12.dll");
  auto serialize = d3d12 ? reinterpret_cast<SerializeRootSignatureFn>(
                               reinterpret_cast<void*>(GetProcAddress(d3d12, "D3D12SerializeRootSignature")))
                         : nullptr;
  if (!serialize) return false;
  // No parameters: the draw reads nothing but its vertices.
  D3D12_ROOT_SIGNATURE_DESC desc{};
  desc.Flags = D3D12_ROOT_SIGNATURE_FLAG_ALLOW_INPUT_ASSEMBLER_INPUT_LAYOUT;
  ID3DBlob* blob = nullptr;
  ID3DBlob* errors = nullptr;
  const HRESULT serialized = serialize(&desc, D3D_ROOT_SIGNATURE_VERSION_1, &blob, &errors);
  SafeRelease(errors);
  if (FAILED(serialized) || !blob) return false;
  const bool made =
      SUCCEEDED(device_->CreateRootSignature(0, blob->GetBufferPointer(), blob->GetBufferSize(),
                                             __uuidof(ID3D12RootSignature), reinterpret_cast<void**>(&rootSignature_)));
  blob->Release();
  return made;
}

bool Chain12::Build() {
  if (FAILED(queue_->GetDevice(__uuidof(ID3D12Device), reinterpret_cast<void**>(&device_)))) return false;
  if (queue_->GetDesc().Type != D3D12_COMMAND_LIST_TYPE_DIRECT) return false;
  if (FAILED(
          device_->CreateFence(0, D3D12_FENCE_FLAG_NONE, __uuidof(ID3D12Fence), reinterpret_cast<void**>(&fence_)))) {
    return false;
  }
  const D3D12_RESOURCE_DESC vertexDesc = BufferDesc(kVertexBytes);
  for (Slot& slot : slots_) {
    if (FAILED(device_->CreateCommandAllocator(D3D12_COMMAND_LIST_TYPE_DIRECT, __uuidof(ID3D12CommandAllocator),
                                               reinterpret_cast<void**>(&slot.allocator))) ||
        FAILED(device_->CreateCommandList(0, D3D12_COMMAND_LIST_TYPE_DIRECT, slot.allocator, nullptr,
                                          __uuidof(ID3D12GraphicsCommandList), reinterpret_cast<void**>(&slot.list))) ||
        FAILED(slot.list->Close())) {
      return false;
    }
    slot.vertices = Committed(device_, D3D12_HEAP_TYPE_UPLOAD, vertexDesc, D3D12_RESOURCE_STATE_GENERIC_READ);
    void* mapped = nullptr;
    const D3D12_RANGE none{0, 0};
    if (!slot.vertices || FAILED(slot.vertices->Map(0, &none, &mapped)) || !mapped) return false;
    slot.mapped = static_cast<Vertex*>(mapped);
  }

  D3D12_DESCRIPTOR_HEAP_DESC heapDesc{};
  heapDesc.Type = D3D12_DESCRIPTOR_HEAP_TYPE_RTV;
  heapDesc.NumDescriptors = kSlots;
  heapDesc.Flags = D3D12_DESCRIPTOR_HEAP_FLAG_NONE;
  if (FAILED(device_->CreateDescriptorHeap(&heapDesc, __uuidof(ID3D12DescriptorHeap),
                                           reinterpret_cast<void**>(&targets_)))) {
    return false;
  }
  targetStep_ = device_->GetDescriptorHandleIncrementSize(D3D12_DESCRIPTOR_HEAP_TYPE_RTV);

  return BuildRootSignature();
}

ID3D12PipelineState* Chain12::Pipeline(DXGI_FORMAT format) {
  for (Pipeline12& p : pipelines_) {
    if (p.state && p.format == format) return p.state;
  }
  Pipeline12* free = nullptr;
  for (Pipeline12& p : pipelines_) {
    if (!p.state) {
      free = &p;
      break;
    }
  }
  if (!free) {  // a chain that went through many formats: the oldest goes
    free = &pipelines_[0];
    SafeRelease(free->state);
  }
  static constexpr D3D12_INPUT_ELEMENT_DESC kLayout[] = {
      {"POSITION", 0, DXGI_FORMAT_R32G32_FLOAT, 0, 0, D3D12_INPUT_CLASSIFICATION_PER_VERTEX_DATA, 0},
      {"TEXCOORD", 0, DXGI_FORMAT_R32G32_FLOAT, 0, 8, D3D12_INPUT_CLASSIFICATION_PER_VERTEX_DATA, 0}};
  const ShaderBytes vs = FrameTextVertexShader(), ps = FrameTextPixelShader12();
  D3D12_GRAPHICS_PIPELINE_STATE_DESC desc{};
  desc.pRootSignature = rootSignature_;
  desc.VS = {vs.data, vs.size};
  desc.PS = {ps.data, ps.size};
  D3D12_RENDER_TARGET_BLEND_DESC& blend = desc.BlendState.RenderTarget[0];
  blend.BlendEnable = TRUE;
  blend.SrcBlend = D3D12_BLEND_SRC_ALPHA;
  blend.DestBlend = D3D12_BLEND_INV_SRC_ALPHA;
  blend.BlendOp = D3D12_BLEND_OP_ADD;
  blend.SrcBlendAlpha = D3D12_BLEND_ZERO;
  blend.DestBlendAlpha = D3D12_BLEND_ONE;
  blend.BlendOpAlpha = D3D12_BLEND_OP_ADD;
  blend.LogicOp = D3D12_LOGIC_OP_NOOP;
  blend.RenderTargetWriteMask = D3D12_COLOR_WRITE_ENABLE_ALL;
  desc.SampleMask = UINT_MAX;
  desc.RasterizerState.FillMode = D3D12_FILL_MODE_SOLID;
  desc.RasterizerState.CullMode = D3D12_CULL_MODE_NONE;
  desc.RasterizerState.DepthClipEnable = TRUE;
  desc.InputLayout = {kLayout, 2};
  desc.PrimitiveTopologyType = D3D12_PRIMITIVE_TOPOLOGY_TYPE_TRIANGLE;
  desc.NumRenderTargets = 1;
  desc.RTVFormats[0] = format;
  desc.SampleDesc.Count = 1;
  if (FAILED(device_->CreateGraphicsPipelineState(&desc, __uuidof(ID3D12PipelineState),
                                                  reinterpret_cast<void**>(&free->state)))) {
    free->state = nullptr;
    return nullptr;
  }
  free->format = format;
  return free->state;
}

bool Chain12::Draw(IDXGISwapChain* chain, HWND window, const CounterText& text) {
  // Two threads presenting one chain at once: the second gets GDI.
  if (!TryAcquireSRWLockExclusive(&lock_)) return false;
  struct Unlock {
    SRWLOCK* lock;
    ~Unlock() { ReleaseSRWLockExclusive(lock); }
  } unlock{&lock_};

  if (!BuildOnce()) return false;
  const GlyphAtlas* atlas = CounterGlyphAtlas();
  if (!atlas) return false;
  if (device_->GetDeviceRemovedReason() != S_OK) {
    NoteFrameTextFallback(FrameTextFallback::kDeviceLost);
    return false;
  }
  Slot& slot = slots_[frame_ % kSlots];
  if (fence_->GetCompletedValue() < slot.done) return false;  // never wait: no text this frame

  IDXGISwapChain3* chain3 = nullptr;
  if (FAILED(chain->QueryInterface(__uuidof(IDXGISwapChain3), reinterpret_cast<void**>(&chain3))) || !chain3) {
    return false;
  }
  const UINT index = chain3->GetCurrentBackBufferIndex();
  chain3->Release();
  ID3D12Resource* buffer = nullptr;
  if (FAILED(chain->GetBuffer(index, __uuidof(ID3D12Resource), reinterpret_cast<void**>(&buffer))) || !buffer) {
    return false;
  }
  const D3D12_RESOURCE_DESC desc = buffer->GetDesc();
  const DXGI_FORMAT format = TargetFormat(desc.Format);
  ID3D12PipelineState* pipeline = nullptr;
  const bool drawable = desc.Dimension == D3D12_RESOURCE_DIMENSION_TEXTURE2D && desc.DepthOrArraySize == 1 &&
                        desc.SampleDesc.Count == 1 && (desc.Flags & D3D12_RESOURCE_FLAG_ALLOW_RENDER_TARGET) &&
                        desc.Width > 0 && desc.Height > 0 && format != DXGI_FORMAT_UNKNOWN;
  const UINT width = static_cast<UINT>(desc.Width), height = desc.Height;
  // The slot's vertices are free: the GPU is through with its last list.
  const UINT vertexCount = drawable ? TextVertices(*atlas, text, window, width, height, slot.mapped) : 0;
  if (!drawable) NoteFrameTextFallback(FrameTextFallback::kFormat);
  if (!vertexCount || !(pipeline = Pipeline(format)) || FAILED(slot.allocator->Reset()) ||
      FAILED(slot.list->Reset(slot.allocator, pipeline))) {
    if (drawable && vertexCount) NoteFrameTextFallback(FrameTextFallback::kMakeFailed);
    buffer->Release();
    return false;
  }

  ID3D12GraphicsCommandList* list = slot.list;
  const D3D12_RESOURCE_BARRIER toTarget =
      Transition(buffer, D3D12_RESOURCE_STATE_PRESENT, D3D12_RESOURCE_STATE_RENDER_TARGET);
  list->ResourceBarrier(1, &toTarget);
  D3D12_CPU_DESCRIPTOR_HANDLE view = targets_->GetCPUDescriptorHandleForHeapStart();
  view.ptr += static_cast<SIZE_T>(frame_ % kSlots) * targetStep_;
  D3D12_RENDER_TARGET_VIEW_DESC viewDesc{};
  viewDesc.Format = format;
  viewDesc.ViewDimension = D3D12_RTV_DIMENSION_TEXTURE2D;
  device_->CreateRenderTargetView(buffer, &viewDesc, view);
  list->SetGraphicsRootSignature(rootSignature_);
  list->IASetPrimitiveTopology(D3D_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
  const D3D12_VERTEX_BUFFER_VIEW vertices{slot.vertices->GetGPUVirtualAddress(), static_cast<UINT>(kVertexBytes),
                                          sizeof(Vertex)};
  list->IASetVertexBuffers(0, 1, &vertices);
  const D3D12_VIEWPORT viewport{0.0f, 0.0f, static_cast<float>(width), static_cast<float>(height), 0.0f, 1.0f};
  const D3D12_RECT scissor{0, 0, static_cast<LONG>(width), static_cast<LONG>(height)};
  list->RSSetViewports(1, &viewport);
  list->RSSetScissorRects(1, &scissor);
  list->OMSetRenderTargets(1, &view, FALSE, nullptr);
  list->DrawInstanced(vertexCount, 1, 0, 0);
  const D3D12_RESOURCE_BARRIER toPresent =
      Transition(buffer, D3D12_RESOURCE_STATE_RENDER_TARGET, D3D12_RESOURCE_STATE_PRESENT);
  list->ResourceBarrier(1, &toPresent);
  const bool closed = SUCCEEDED(list->Close());
  if (closed) {
    ID3D12CommandList* lists[] = {list};
    queue_->ExecuteCommandLists(1, lists);
    // Marks the slot busy even when the signal fails (then it stays busy).
    slot.done = ++fenceValue_;
    queue_->Signal(fence_, fenceValue_);
    ++frame_;
  }
  // The list refers to the buffer; the swap chain keeps it alive until
  // ResizeBuffers, which the game may call only once its frames are done.
  buffer->Release();
  return closed;
}

bool Chain12::BuildOnce() {
  if (failed_) return false;
  if (built_) return true;
  if (!CounterGlyphAtlas()) {
    NoteFrameTextFallback(FrameTextFallback::kNoAtlas);
    return false;
  }
  built_ = true;
  // What could not be made once will not be the next frame either.
  failed_ = !Build();
  if (failed_) NoteFrameTextFallback(FrameTextFallback::kMakeFailed);
  return !failed_;
}

// The chain's Chain12 (a reference), or null.
Chain12* Find(IDXGISwapChain* chain) {
  IUnknown* held = nullptr;
  UINT size = sizeof held;
  if (FAILED(chain->GetPrivateData(kChain12Guid, &size, &held)) || size != sizeof held || !held) return nullptr;
  return static_cast<Chain12*>(held);
}

// A Chain12 for a chain that presents through queue, held by the chain.
Chain12* Attach(IDXGISwapChain* chain, ID3D12CommandQueue* queue) {
  auto* made = new (std::nothrow) Chain12(queue);
  if (!made) return nullptr;
  if (FAILED(chain->SetPrivateDataInterface(kChain12Guid, made))) {
    made->Release();
    return nullptr;
  }
  return made;  // our reference, beside the chain's
}

}  // namespace

IUnknown* PrepareDxgiFrameText12(IUnknown* device) {
  if (!device) return nullptr;
  ID3D12CommandQueue* queue = nullptr;
  if (FAILED(device->QueryInterface(__uuidof(ID3D12CommandQueue), reinterpret_cast<void**>(&queue))) || !queue) {
    return nullptr;
  }
  auto* made = new (std::nothrow) Chain12(queue);
  queue->Release();
  if (made) made->Prepare();
  return made;
}

void AttachDxgiFrameText12(IDXGISwapChain* chain, IUnknown* prepared) {
  if (!prepared) return;
  if (chain) chain->SetPrivateDataInterface(kChain12Guid, prepared);
  prepared->Release();
}

FrameText12 DrawDxgiFrameText12(IDXGISwapChain* chain, HWND window, const CounterText& text) {
  Chain12* kit = Find(chain);
  if (!kit) {
    // A chain made before our hooks: its device may still name the queue.
    ID3D12CommandQueue* queue = nullptr;
    if (FAILED(chain->GetDevice(__uuidof(ID3D12CommandQueue), reinterpret_cast<void**>(&queue))) || !queue) {
      return FrameText12::kNotD3D12;
    }
    kit = Attach(chain, queue);
    queue->Release();
    if (!kit) return FrameText12::kNotDrawn;
  }
  const bool drawn = !frameTextOff && kit->Draw(chain, window, text);
  kit->Release();
  return drawn ? FrameText12::kDrawn : FrameText12::kNotDrawn;
}
