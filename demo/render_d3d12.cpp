// Direct3D 12, loaded at run time: a device and command queue per window, a
// flip-model DXGI swap chain made on the queue (CreateSwapChainForHwnd, as
// Direct3D 12 requires), a render target view per buffer, and one frame in
// flight, waited for with a fence. The scene is two clears, the box one
// rectangle of the second.
#include <d3d12.h>
#include <dxgi1_4.h>

#include "com_ref.h"
#include "renderer.h"

namespace {

using D3D12CreateDeviceFunction = HRESULT(WINAPI*)(IUnknown* adapter, D3D_FEATURE_LEVEL level, REFIID riid,
                                                   void** device);
using CreateFactory1Function = HRESULT(WINAPI*)(REFIID riid, void** factory);

constexpr DXGI_FORMAT kFormat = DXGI_FORMAT_R8G8B8A8_UNORM;
constexpr UINT kBuffers = 2;  // flip model needs at least two
constexpr int kResizedWidth = kClientWidth * 6 / 5;
constexpr int kResizedHeight = kClientHeight * 6 / 5;

// What one window presents with.
struct Target {
  HWND window = nullptr;
  int width = kClientWidth, height = kClientHeight;
  ID3D12Device* device = nullptr;
  ID3D12CommandQueue* queue = nullptr;
  ID3D12CommandAllocator* allocator = nullptr;
  ID3D12GraphicsCommandList* commands = nullptr;
  ID3D12DescriptorHeap* targets = nullptr;
  UINT targetSize = 0;
  ID3D12Fence* fence = nullptr;
  UINT64 fenceValue = 0;
  HANDLE fenceEvent = nullptr;
  IDXGISwapChain3* chain = nullptr;
  ID3D12Resource* buffers[kBuffers] = {};
  ID3D12Resource* readback = nullptr;  // the counter's region, made on first use
};

// The counter's region as a copy footprint: rows padded to the copy pitch.
constexpr UINT kReadPitch = (GreenCounter::kRegionWidth * 4 + D3D12_TEXTURE_DATA_PITCH_ALIGNMENT - 1) /
                            D3D12_TEXTURE_DATA_PITCH_ALIGNMENT * D3D12_TEXTURE_DATA_PITCH_ALIGNMENT;

class D3D12Renderer : public Renderer {
 public:
  explicit D3D12Renderer(const DemoSettings& settings) : settings_(settings) {}

  ~D3D12Renderer() override {
    for (Target& target : targets_) Destroy(target);
    SafeRelease(factory_);
    if (d3d12Module_) FreeLibrary(d3d12Module_);
    if (dxgiModule_) FreeLibrary(dxgiModule_);
  }

  bool Create(const HWND* windows, int count) override {
    d3d12Module_ = LoadLibraryW(L"d3d12.dll");
    dxgiModule_ = LoadLibraryW(L"dxgi.dll");
    createDevice_ = FindExport<D3D12CreateDeviceFunction>(d3d12Module_, "D3D12CreateDevice");
    auto createFactory = FindExport<CreateFactory1Function>(dxgiModule_, "CreateDXGIFactory1");
    if (!createDevice_ || !createFactory) {
      report_.createResult = LastErrorResult();
      return false;
    }
    report_.createResult = createFactory(__uuidof(IDXGIFactory2), reinterpret_cast<void**>(&factory_));
    if (FAILED(report_.createResult)) return false;
    // A swap chain of one buffer: flip model refuses it.
    if (settings_.failFirstDevice) {
      Target failing;
      failing.window = windows[0];
      report_.failedResult = CreateTarget(failing, 1);
      Destroy(failing);
    }
    for (int i = 0; i < count; ++i) {
      targets_[i].window = windows[i];
      report_.createResult = CreateTarget(targets_[i], kBuffers);
      if (FAILED(report_.createResult)) return false;
    }
    return true;
  }

  bool DrawAndPresent(int index, double timeMs, int frame) override {
    Target& target = targets_[index];
    if (frame == settings_.recreateAtFrame) Recreate(target);
    if (frame == settings_.resizeAtFrame) Resize(target);
    if (!target.chain) return false;
    if (!Draw(target, ComputeScene(timeMs, index, target.width))) return false;
    const HRESULT hr = target.chain->Present(0, 0);
    return SUCCEEDED(hr) && SUCCEEDED(WaitIdle(target));
  }

  // Under wine a Direct3D 12 frame is not on the window's GDI surface: the
  // buffer just presented is read back instead (what the game would show).
  bool CountPresentedGreen(int index, GreenCount& count) override {
    Target& target = targets_[index];
    if (!target.chain || target.width < GreenCounter::kRegionWidth || target.height < GreenCounter::kRegionHeight) {
      return false;
    }
    if (!target.readback) {
      D3D12_HEAP_PROPERTIES heap{};
      heap.Type = D3D12_HEAP_TYPE_READBACK;
      D3D12_RESOURCE_DESC desc{};
      desc.Dimension = D3D12_RESOURCE_DIMENSION_BUFFER;
      desc.Width = UINT64{kReadPitch} * GreenCounter::kRegionHeight;
      desc.Height = desc.DepthOrArraySize = desc.MipLevels = 1;
      desc.SampleDesc.Count = 1;
      desc.Layout = D3D12_TEXTURE_LAYOUT_ROW_MAJOR;
      if (FAILED(target.device->CreateCommittedResource(&heap, D3D12_HEAP_FLAG_NONE, &desc,
                                                        D3D12_RESOURCE_STATE_COPY_DEST, nullptr,
                                                        __uuidof(ID3D12Resource),
                                                        reinterpret_cast<void**>(&target.readback)))) {
        return false;
      }
    }
    const UINT presented = (target.chain->GetCurrentBackBufferIndex() + kBuffers - 1) % kBuffers;
    ID3D12Resource* buffer = target.buffers[presented];
    if (!buffer || FAILED(target.allocator->Reset()) || FAILED(target.commands->Reset(target.allocator, nullptr))) {
      return false;
    }
    D3D12_RESOURCE_BARRIER toSource =
        Transition(buffer, D3D12_RESOURCE_STATE_PRESENT, D3D12_RESOURCE_STATE_COPY_SOURCE);
    target.commands->ResourceBarrier(1, &toSource);
    D3D12_TEXTURE_COPY_LOCATION from{};
    from.pResource = buffer;
    from.Type = D3D12_TEXTURE_COPY_TYPE_SUBRESOURCE_INDEX;
    D3D12_TEXTURE_COPY_LOCATION to{};
    to.pResource = target.readback;
    to.Type = D3D12_TEXTURE_COPY_TYPE_PLACED_FOOTPRINT;
    to.PlacedFootprint.Footprint = {kFormat, GreenCounter::kRegionWidth, GreenCounter::kRegionHeight, 1, kReadPitch};
    const D3D12_BOX region{0, 0, 0, GreenCounter::kRegionWidth, GreenCounter::kRegionHeight, 1};
    target.commands->CopyTextureRegion(&to, 0, 0, 0, &from, &region);
    D3D12_RESOURCE_BARRIER toPresent =
        Transition(buffer, D3D12_RESOURCE_STATE_COPY_SOURCE, D3D12_RESOURCE_STATE_PRESENT);
    target.commands->ResourceBarrier(1, &toPresent);
    if (FAILED(target.commands->Close())) return false;
    ID3D12CommandList* lists[] = {target.commands};
    target.queue->ExecuteCommandLists(1, lists);
    void* mapped = nullptr;
    if (FAILED(WaitIdle(target)) || FAILED(target.readback->Map(0, nullptr, &mapped)) || !mapped) return false;
    count = GreenCounter::CountRgba(static_cast<const BYTE*>(mapped), kReadPitch);
    target.readback->Unmap(0, nullptr);
    return true;
  }

 private:
  HRESULT CreateTarget(Target& target, UINT bufferCount) {
    HRESULT hr = createDevice_(nullptr, D3D_FEATURE_LEVEL_11_0, __uuidof(ID3D12Device),
                               reinterpret_cast<void**>(&target.device));
    if (FAILED(hr)) return hr;
    D3D12_COMMAND_QUEUE_DESC queueDesc{};
    queueDesc.Type = D3D12_COMMAND_LIST_TYPE_DIRECT;
    hr = target.device->CreateCommandQueue(&queueDesc, __uuidof(ID3D12CommandQueue),
                                           reinterpret_cast<void**>(&target.queue));
    if (FAILED(hr)) return hr;
    hr = target.device->CreateCommandAllocator(D3D12_COMMAND_LIST_TYPE_DIRECT, __uuidof(ID3D12CommandAllocator),
                                               reinterpret_cast<void**>(&target.allocator));
    if (FAILED(hr)) return hr;
    hr = target.device->CreateCommandList(0, D3D12_COMMAND_LIST_TYPE_DIRECT, target.allocator, nullptr,
                                          __uuidof(ID3D12GraphicsCommandList),
                                          reinterpret_cast<void**>(&target.commands));
    if (FAILED(hr)) return hr;
    target.commands->Close();
    D3D12_DESCRIPTOR_HEAP_DESC heapDesc{};
    heapDesc.Type = D3D12_DESCRIPTOR_HEAP_TYPE_RTV;
    heapDesc.NumDescriptors = kBuffers;
    hr = target.device->CreateDescriptorHeap(&heapDesc, __uuidof(ID3D12DescriptorHeap),
                                             reinterpret_cast<void**>(&target.targets));
    if (FAILED(hr)) return hr;
    target.targetSize = target.device->GetDescriptorHandleIncrementSize(D3D12_DESCRIPTOR_HEAP_TYPE_RTV);
    hr = target.device->CreateFence(0, D3D12_FENCE_FLAG_NONE, __uuidof(ID3D12Fence),
                                    reinterpret_cast<void**>(&target.fence));
    if (FAILED(hr)) return hr;
    target.fenceEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (!target.fenceEvent) return LastErrorResult();

    DXGI_SWAP_CHAIN_DESC1 desc{};
    desc.Width = target.width;
    desc.Height = target.height;
    desc.Format = kFormat;
    desc.SampleDesc.Count = 1;
    desc.BufferUsage = DXGI_USAGE_RENDER_TARGET_OUTPUT;
    desc.BufferCount = bufferCount;
    desc.Scaling = DXGI_SCALING_STRETCH;
    desc.SwapEffect = DXGI_SWAP_EFFECT_FLIP_DISCARD;
    IDXGISwapChain1* chain1 = nullptr;
    // The queue stands for the device: a Direct3D 12 swap chain presents through it.
    hr = factory_->CreateSwapChainForHwnd(target.queue, target.window, &desc, nullptr, nullptr, &chain1);
    if (FAILED(hr)) return hr;
    hr = chain1->QueryInterface(__uuidof(IDXGISwapChain3), reinterpret_cast<void**>(&target.chain));
    chain1->Release();
    if (FAILED(hr)) return hr;
    return MakeViews(target);
  }

  HRESULT MakeViews(Target& target) {
    D3D12_CPU_DESCRIPTOR_HANDLE view = target.targets->GetCPUDescriptorHandleForHeapStart();
    for (UINT i = 0; i < kBuffers; ++i) {
      HRESULT hr = target.chain->GetBuffer(i, __uuidof(ID3D12Resource), reinterpret_cast<void**>(&target.buffers[i]));
      if (FAILED(hr)) return hr;
      target.device->CreateRenderTargetView(target.buffers[i], nullptr, view);
      view.ptr += target.targetSize;
    }
    return S_OK;
  }

  void ReleaseBuffers(Target& target) {
    for (ID3D12Resource*& buffer : target.buffers) SafeRelease(buffer);
  }

  static D3D12_RESOURCE_BARRIER Transition(ID3D12Resource* resource, D3D12_RESOURCE_STATES from,
                                           D3D12_RESOURCE_STATES to) {
    D3D12_RESOURCE_BARRIER barrier{};
    barrier.Type = D3D12_RESOURCE_BARRIER_TYPE_TRANSITION;
    barrier.Transition.pResource = resource;
    barrier.Transition.Subresource = D3D12_RESOURCE_BARRIER_ALL_SUBRESOURCES;
    barrier.Transition.StateBefore = from;
    barrier.Transition.StateAfter = to;
    return barrier;
  }

  bool Draw(Target& target, const Scene& scene) {
    const UINT index = target.chain->GetCurrentBackBufferIndex();
    if (index >= kBuffers || !target.buffers[index]) return false;
    if (FAILED(target.allocator->Reset()) || FAILED(target.commands->Reset(target.allocator, nullptr))) return false;
    ID3D12Resource* buffer = target.buffers[index];
    D3D12_CPU_DESCRIPTOR_HANDLE view = target.targets->GetCPUDescriptorHandleForHeapStart();
    view.ptr += index * target.targetSize;
    D3D12_RESOURCE_BARRIER toTarget =
        Transition(buffer, D3D12_RESOURCE_STATE_PRESENT, D3D12_RESOURCE_STATE_RENDER_TARGET);
    target.commands->ResourceBarrier(1, &toTarget);
    const float background[4] = {scene.red / 255.0f, scene.green / 255.0f, scene.blue / 255.0f, 1.0f};
    target.commands->ClearRenderTargetView(view, background, 0, nullptr);
    const float orange[4] = {Scene::kBoxRed / 255.0f, Scene::kBoxGreen / 255.0f, Scene::kBoxBlue / 255.0f, 1.0f};
    const D3D12_RECT box = {scene.boxLeft, Scene::kBoxTop, scene.boxLeft + Scene::kBoxSize,
                            Scene::kBoxTop + Scene::kBoxSize};
    target.commands->ClearRenderTargetView(view, orange, 1, &box);
    D3D12_RESOURCE_BARRIER toPresent =
        Transition(buffer, D3D12_RESOURCE_STATE_RENDER_TARGET, D3D12_RESOURCE_STATE_PRESENT);
    target.commands->ResourceBarrier(1, &toPresent);
    if (FAILED(target.commands->Close())) return false;
    ID3D12CommandList* lists[] = {target.commands};
    target.queue->ExecuteCommandLists(1, lists);
    return true;
  }

  // Every submitted command list done (the allocator may be reset then).
  HRESULT WaitIdle(Target& target) {
    if (!target.queue || !target.fence) return S_OK;
    const UINT64 value = ++target.fenceValue;
    HRESULT hr = target.queue->Signal(target.fence, value);
    if (FAILED(hr)) return hr;
    if (target.fence->GetCompletedValue() < value) {
      hr = target.fence->SetEventOnCompletion(value, target.fenceEvent);
      if (FAILED(hr)) return hr;
      WaitForSingleObject(target.fenceEvent, INFINITE);
    }
    return S_OK;
  }

  void Destroy(Target& target) {
    WaitIdle(target);
    ReleaseBuffers(target);
    SafeRelease(target.readback);
    SafeRelease(target.chain);
    SafeRelease(target.fence);
    if (target.fenceEvent) CloseHandle(target.fenceEvent);
    target.fenceEvent = nullptr;
    SafeRelease(target.targets);
    SafeRelease(target.commands);
    SafeRelease(target.allocator);
    SafeRelease(target.queue);
    SafeRelease(target.device);
    target.fenceValue = 0;
  }

  void Resize(Target& target) {
    ResizeClientArea(target.window, kResizedWidth, kResizedHeight);
    if (!target.chain) return;
    WaitIdle(target);
    ReleaseBuffers(target);
    const HRESULT hr = target.chain->ResizeBuffers(0, kResizedWidth, kResizedHeight, DXGI_FORMAT_UNKNOWN, 0);
    if (SUCCEEDED(hr)) {
      target.width = kResizedWidth;
      target.height = kResizedHeight;
    }
    if (SUCCEEDED(hr) && SUCCEEDED(MakeViews(target))) {
      ++report_.resizesDone;
    } else {
      ++report_.changeFailures;
    }
  }

  // The device, its queue and the swap chain on it, all made again.
  void Recreate(Target& target) {
    Destroy(target);
    if (SUCCEEDED(CreateTarget(target, kBuffers))) {
      ++report_.recreatesDone;
    } else {
      ++report_.changeFailures;
      Destroy(target);
    }
  }

  const DemoSettings settings_;
  HMODULE d3d12Module_ = nullptr;
  HMODULE dxgiModule_ = nullptr;
  D3D12CreateDeviceFunction createDevice_ = nullptr;
  IDXGIFactory2* factory_ = nullptr;
  Target targets_[kMaxDevices];
};

}  // namespace

std::unique_ptr<Renderer> MakeD3D12Renderer(const DemoSettings& settings) {
  return std::make_unique<D3D12Renderer>(settings);
}
