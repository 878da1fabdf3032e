// The counter drawn into a Direct3D 12 swap chain's back buffer, in the
// test's own process: read back after the present, only the counter's box
// differs from the game's picture, in every format we draw to; ResizeBuffers
// succeeds with the counter shown, and chains made again or side by side
// keep it. Each test is its own process.
// Direct3D 12 methods that return a structure do it through a hidden
// pointer, as the system's compiler does; without this GCC expects registers.
#define WIDL_EXPLICIT_AGGREGATE_RETURNS
#include <gtest/gtest.h>

#include <d3d12.h>
#include <dxgi1_4.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "com_ref.h"
#include "dxgi_api.h"
#include "dxgi_harness.h"

namespace {

constexpr UINT kWidth = 640, kHeight = 480;
constexpr UINT kBoxWidth = 480, kBoxHeight = 130;
constexpr UINT kBuffers = 2;

LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcW(window, message, wParam, lParam);
}

HWND MakeWindow(int index = 0) {
  WNDCLASSW windowClass{};
  windowClass.lpfnWndProc = WindowProc;
  windowClass.hInstance = GetModuleHandleW(nullptr);
  windowClass.lpszClassName = L"Dxgi12FrameTextWindow";
  RegisterClassW(&windowClass);
  return CreateWindowExW(0, L"Dxgi12FrameTextWindow", L"frame text 12", WS_POPUP | WS_VISIBLE, index * 40, 0, kWidth,
                         kHeight, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
}

uint16_t Half(float value) {
  // Values here are 0..1 in steps of 1/255: exact enough as halves.
  if (value <= 0.0f) return 0;
  int exponent = 0;
  const float mantissa = std::frexp(value, &exponent);  // value = mantissa * 2^exponent, mantissa in [0.5, 1)
  const int biased = exponent - 1 + 15;
  const auto fraction = static_cast<uint16_t>(std::lround((mantissa * 2.0f - 1.0f) * 1024.0f));
  return static_cast<uint16_t>((biased << 10) + fraction);
}

float FromHalf(uint16_t half) {
  const int exponent = half >> 10 & 31, fraction = half & 1023;
  if (exponent == 0) return std::ldexp(static_cast<float>(fraction), -24);
  return std::ldexp(1.0f + static_cast<float>(fraction) / 1024.0f, exponent - 15);
}

// One back-buffer format: its texel size and RGBA8 to and from it.
struct Format {
  const char* name;
  DXGI_FORMAT format;
  UINT bytes;
};
const Format kFormats[] = {{"R8G8B8A8", DXGI_FORMAT_R8G8B8A8_UNORM, 4},
                           {"B8G8R8A8", DXGI_FORMAT_B8G8R8A8_UNORM, 4},
                           {"R10G10B10A2", DXGI_FORMAT_R10G10B10A2_UNORM, 4},
                           {"R16G16B16A16Float", DXGI_FORMAT_R16G16B16A16_FLOAT, 8}};

void Encode(const Format& f, uint32_t rgba, BYTE* out) {
  const uint32_t r = rgba & 0xff, g = rgba >> 8 & 0xff, b = rgba >> 16 & 0xff;
  switch (f.format) {
    case DXGI_FORMAT_B8G8R8A8_UNORM: {
      const uint32_t v = b | g << 8 | r << 16 | 0xffu << 24;
      memcpy(out, &v, 4);
      break;
    }
    case DXGI_FORMAT_R10G10B10A2_UNORM: {
      const uint32_t v = (r * 1023 / 255) | (g * 1023 / 255) << 10 | (b * 1023 / 255) << 20 | 3u << 30;
      memcpy(out, &v, 4);
      break;
    }
    case DXGI_FORMAT_R16G16B16A16_FLOAT: {
      const uint16_t v[4] = {Half(r / 255.0f), Half(g / 255.0f), Half(b / 255.0f), Half(1.0f)};
      memcpy(out, v, 8);
      break;
    }
    default: {
      const uint32_t v = rgba | 0xffu << 24;
      memcpy(out, &v, 4);
    }
  }
}

uint32_t Decode(const Format& f, const BYTE* in) {
  uint32_t r = 0, g = 0, b = 0;
  uint32_t v = 0;
  switch (f.format) {
    case DXGI_FORMAT_B8G8R8A8_UNORM:
      memcpy(&v, in, 4);
      b = v & 0xff, g = v >> 8 & 0xff, r = v >> 16 & 0xff;
      break;
    case DXGI_FORMAT_R10G10B10A2_UNORM:
      memcpy(&v, in, 4);
      r = ((v & 1023) * 255 + 511) / 1023, g = ((v >> 10 & 1023) * 255 + 511) / 1023,
      b = ((v >> 20 & 1023) * 255 + 511) / 1023;
      break;
    case DXGI_FORMAT_R16G16B16A16_FLOAT: {
      uint16_t h[4];
      memcpy(h, in, 8);
      r = static_cast<uint32_t>(std::lround(FromHalf(h[0]) * 255.0f));
      g = static_cast<uint32_t>(std::lround(FromHalf(h[1]) * 255.0f));
      b = static_cast<uint32_t>(std::lround(FromHalf(h[2]) * 255.0f));
      break;
    }
    default:
      memcpy(&v, in, 4);
      r = v & 0xff, g = v >> 8 & 0xff, b = v >> 16 & 0xff;
  }
  return r | g << 8 | b << 16;
}

// The game's picture, RGB: no pixel of it looks like the counter's green.
std::vector<uint32_t> Pattern(UINT width, UINT height) {
  std::vector<uint32_t> pixels(width * height);
  for (UINT y = 0; y < height; ++y) {
    for (UINT x = 0; x < width; ++x)
      pixels[y * width + x] = (128 + (x & 127)) | (y & 63) << 8 | (128 + ((x ^ y) & 127)) << 16;
  }
  return pixels;
}

struct Picture {
  UINT width = 0, height = 0;
  std::vector<uint32_t> pixels;
};

bool Green(uint32_t p) { return (p >> 8 & 0xff) > 200 && (p & 0xff) < 80 && (p >> 16 & 0xff) < 80; }

int GreenInBox(const Picture& picture) {
  int count = 0;
  for (UINT y = 0; y < picture.height && y < kBoxHeight; ++y) {
    for (UINT x = 0; x < picture.width && x < kBoxWidth; ++x) count += Green(picture.pixels[y * picture.width + x]);
  }
  return count;
}

int ChangedOutsideBox(const Picture& picture, const std::vector<uint32_t>& own) {
  int count = 0;
  for (UINT y = 0; y < picture.height; ++y) {
    for (UINT x = 0; x < picture.width; ++x) {
      const bool inBox = x < kBoxWidth && y < kBoxHeight;
      count += !inBox && picture.pixels[y * picture.width + x] != own[y * kWidth + x];
    }
  }
  return count;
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

ID3D12Resource* Buffer(ID3D12Device* device, D3D12_HEAP_TYPE type, UINT64 bytes, D3D12_RESOURCE_STATES state) {
  D3D12_HEAP_PROPERTIES heap{};
  heap.Type = type;
  D3D12_RESOURCE_DESC desc{};
  desc.Dimension = D3D12_RESOURCE_DIMENSION_BUFFER;
  desc.Width = bytes;
  desc.Height = desc.DepthOrArraySize = desc.MipLevels = 1;
  desc.SampleDesc.Count = 1;
  desc.Layout = D3D12_TEXTURE_LAYOUT_ROW_MAJOR;
  ID3D12Resource* resource = nullptr;
  device->CreateCommittedResource(&heap, D3D12_HEAP_FLAG_NONE, &desc, state, nullptr, __uuidof(ID3D12Resource),
                                  reinterpret_cast<void**>(&resource));
  return resource;
}

using CreateDeviceFn = HRESULT(WINAPI*)(IUnknown*, D3D_FEATURE_LEVEL, REFIID, void**);

// A Direct3D 12 game: device, queue, one list waited for after each use, a
// flip-sequential chain (the presented buffer keeps its pixels), its picture
// copied into the back buffer each frame.
class Game12 {
 public:
  Game12(CreateDeviceFn createDevice, const DxgiApi& api, HWND window, const Format& format)
      : format_(format), pattern(Pattern(kWidth, kHeight)) {
    if (FAILED(
            createDevice(nullptr, D3D_FEATURE_LEVEL_11_0, __uuidof(ID3D12Device), reinterpret_cast<void**>(&device)))) {
      return;
    }
    D3D12_COMMAND_QUEUE_DESC queueDesc{};
    queueDesc.Type = D3D12_COMMAND_LIST_TYPE_DIRECT;
    device->CreateCommandQueue(&queueDesc, __uuidof(ID3D12CommandQueue), reinterpret_cast<void**>(&queue));
    device->CreateCommandAllocator(D3D12_COMMAND_LIST_TYPE_DIRECT, __uuidof(ID3D12CommandAllocator),
                                   reinterpret_cast<void**>(&allocator));
    if (!queue || !allocator) return;
    device->CreateCommandList(0, D3D12_COMMAND_LIST_TYPE_DIRECT, allocator, nullptr,
                              __uuidof(ID3D12GraphicsCommandList), reinterpret_cast<void**>(&list));
    device->CreateFence(0, D3D12_FENCE_FLAG_NONE, __uuidof(ID3D12Fence), reinterpret_cast<void**>(&fence));
    event_ = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (!list || !fence) return;
    list->Close();
    api.createFactory2(0, __uuidof(IDXGIFactory2), reinterpret_cast<void**>(&factory_));
    const UINT64 bytes = UINT64{kWidth} * 2 * kHeight * format.bytes;  // room for the doubled width
    upload_ = Buffer(device, D3D12_HEAP_TYPE_UPLOAD, bytes, D3D12_RESOURCE_STATE_GENERIC_READ);
    readback_ = Buffer(device, D3D12_HEAP_TYPE_READBACK, bytes, D3D12_RESOURCE_STATE_COPY_DEST);
    if (!factory_ || !upload_ || !readback_) return;
    BYTE* mapped = nullptr;
    if (FAILED(upload_->Map(0, nullptr, reinterpret_cast<void**>(&mapped)))) return;
    for (UINT i = 0; i < kWidth * kHeight; ++i) Encode(format, pattern[i], mapped + i * format.bytes);
    upload_->Unmap(0, nullptr);
    // The picture as the format gives it back.
    for (UINT i = 0; i < kWidth * kHeight; ++i) {
      BYTE texel[8];
      Encode(format, pattern[i], texel);
      pattern[i] = Decode(format, texel);
    }
    MakeChain(window);
  }
  ~Game12() {
    WaitIdle();
    SafeRelease(chain);
    SafeRelease(factory_);
    SafeRelease(readback_);
    SafeRelease(upload_);
    SafeRelease(fence);
    if (event_) CloseHandle(event_);
    SafeRelease(list);
    SafeRelease(allocator);
    SafeRelease(queue);
    SafeRelease(device);
  }
  bool ok() const { return chain != nullptr; }

  HRESULT MakeChain(HWND window) {
    WaitIdle();
    SafeRelease(chain);
    DXGI_SWAP_CHAIN_DESC1 desc{};
    desc.Width = kWidth;
    desc.Height = kHeight;
    desc.Format = format_.format;
    desc.SampleDesc.Count = 1;
    desc.BufferUsage = DXGI_USAGE_RENDER_TARGET_OUTPUT;
    desc.BufferCount = kBuffers;
    desc.Scaling = DXGI_SCALING_STRETCH;
    desc.SwapEffect = DXGI_SWAP_EFFECT_FLIP_SEQUENTIAL;
    IDXGISwapChain1* chain1 = nullptr;
    HRESULT hr = factory_->CreateSwapChainForHwnd(queue, window, &desc, nullptr, nullptr, &chain1);
    if (FAILED(hr)) return hr;
    hr = chain1->QueryInterface(__uuidof(IDXGISwapChain3), reinterpret_cast<void**>(&chain));
    chain1->Release();
    return hr;
  }

  void WaitIdle() {
    if (!queue || !fence) return;
    queue->Signal(fence, ++fenceValue_);
    if (fence->GetCompletedValue() < fenceValue_) {
      fence->SetEventOnCompletion(fenceValue_, event_);
      WaitForSingleObject(event_, 10000);
    }
  }

  ID3D12Resource* BackBuffer(UINT index) {
    ID3D12Resource* buffer = nullptr;
    chain->GetBuffer(index, __uuidof(ID3D12Resource), reinterpret_cast<void**>(&buffer));
    return buffer;
  }

  // Copies between the current back buffer and one of our buffers; waits.
  void Copy(ID3D12Resource* buffer, bool toBuffer) {
    const D3D12_RESOURCE_DESC desc = buffer->GetDesc();
    D3D12_PLACED_SUBRESOURCE_FOOTPRINT footprint{};
    device->GetCopyableFootprints(&desc, 0, 1, 0, &footprint, nullptr, nullptr, nullptr);
    if (!toBuffer) footprint.Footprint.Width = std::min<UINT>(footprint.Footprint.Width, kWidth);
    if (!toBuffer) footprint.Footprint.Height = std::min<UINT>(footprint.Footprint.Height, kHeight);
    if (!toBuffer) footprint.Footprint.RowPitch = kWidth * format_.bytes;
    allocator->Reset();
    list->Reset(allocator, nullptr);
    const D3D12_RESOURCE_STATES state = toBuffer ? D3D12_RESOURCE_STATE_COPY_SOURCE : D3D12_RESOURCE_STATE_COPY_DEST;
    const D3D12_RESOURCE_BARRIER before = Transition(buffer, D3D12_RESOURCE_STATE_PRESENT, state);
    list->ResourceBarrier(1, &before);
    D3D12_TEXTURE_COPY_LOCATION texture{};
    texture.pResource = buffer;
    texture.Type = D3D12_TEXTURE_COPY_TYPE_SUBRESOURCE_INDEX;
    D3D12_TEXTURE_COPY_LOCATION linear{};
    linear.pResource = toBuffer ? readback_ : upload_;
    linear.Type = D3D12_TEXTURE_COPY_TYPE_PLACED_FOOTPRINT;
    linear.PlacedFootprint = footprint;
    if (toBuffer) {
      list->CopyTextureRegion(&linear, 0, 0, 0, &texture, nullptr);
    } else {
      list->CopyTextureRegion(&texture, 0, 0, 0, &linear, nullptr);
    }
    const D3D12_RESOURCE_BARRIER after = Transition(buffer, state, D3D12_RESOURCE_STATE_PRESENT);
    list->ResourceBarrier(1, &after);
    list->Close();
    ID3D12CommandList* lists[] = {list};
    queue->ExecuteCommandLists(1, lists);
    WaitIdle();
    lastFootprint_ = footprint;
  }

  void DrawScene() {
    ID3D12Resource* buffer = BackBuffer(chain->GetCurrentBackBufferIndex());
    ASSERT_NE(buffer, nullptr);
    Copy(buffer, false);
    buffer->Release();
  }

  // The buffer presented last (flip sequential: the one before the current).
  Picture ReadBack() {
    Picture picture;
    WaitIdle();
    ID3D12Resource* buffer = BackBuffer((chain->GetCurrentBackBufferIndex() + kBuffers - 1) % kBuffers);
    if (!buffer) return picture;
    Copy(buffer, true);
    buffer->Release();
    BYTE* mapped = nullptr;
    if (FAILED(readback_->Map(0, nullptr, reinterpret_cast<void**>(&mapped)))) return picture;
    picture.width = lastFootprint_.Footprint.Width;
    picture.height = lastFootprint_.Footprint.Height;
    picture.pixels.resize(picture.width * picture.height);
    for (UINT y = 0; y < picture.height; ++y) {
      for (UINT x = 0; x < picture.width; ++x) {
        picture.pixels[y * picture.width + x] =
            Decode(format_, mapped + lastFootprint_.Offset + y * lastFootprint_.Footprint.RowPitch + x * format_.bytes);
      }
    }
    readback_->Unmap(0, nullptr);
    return picture;
  }

  Picture Frame() {
    DrawScene();
    EXPECT_EQ(chain->Present(0, 0), S_OK);
    return ReadBack();
  }

  ID3D12Device* device = nullptr;
  ID3D12CommandQueue* queue = nullptr;
  ID3D12CommandAllocator* allocator = nullptr;
  ID3D12GraphicsCommandList* list = nullptr;
  ID3D12Fence* fence = nullptr;
  IDXGISwapChain3* chain = nullptr;

 private:
  Format format_;
  IDXGIFactory2* factory_ = nullptr;
  ID3D12Resource* upload_ = nullptr;
  ID3D12Resource* readback_ = nullptr;
  UINT64 fenceValue_ = 0;
  HANDLE event_ = nullptr;
  D3D12_PLACED_SUBRESOURCE_FOOTPRINT lastFootprint_{};

 public:
  std::vector<uint32_t> pattern;
};

class Dxgi12FrameText : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(folder.ok());
    ASSERT_TRUE(api.ok());
    d3d12 = LoadLibraryW(L"d3d12.dll");
    createDevice =
        d3d12 ? reinterpret_cast<CreateDeviceFn>(reinterpret_cast<void*>(GetProcAddress(d3d12, "D3D12CreateDevice")))
              : nullptr;
    ASSERT_NE(createDevice, nullptr);
    window = MakeWindow();
    ASSERT_NE(window, nullptr);
  }
  void TearDown() override {
    if (window) DestroyWindow(window);
  }
  bool LoadHook() {
    hook = std::make_unique<DxgiHook>(folder.Path(kDxgiHookLibrary));
    if (!hook->ok()) return false;
    hook->Command(CMD_PACING_OFF);
    hook->Command(CMD_DISPLAY_ON);
    return true;
  }
  std::unique_ptr<Game12> MakeGame(const Format& format = kFormats[0], HWND on = nullptr) {
    return std::make_unique<Game12>(createDevice, api, on ? on : window, format);
  }

  DxgiFolder folder;
  DxgiApi api;
  HMODULE d3d12 = nullptr;
  CreateDeviceFn createDevice = nullptr;
  HWND window = nullptr;
  std::unique_ptr<DxgiHook> hook;
};

// Per format: the frames without the library are the game's picture; with
// the counter shown, only the box changes and holds the green; once hidden,
// nothing changes.
TEST_F(Dxgi12FrameText, OnlyTheCountersBoxChangesInEveryFormat) {
  {
    std::unique_ptr<Game12> game = MakeGame();
    ASSERT_TRUE(game->ok());
    const Picture without = game->Frame();
    ASSERT_EQ(without.pixels.size(), size_t{kWidth} * kHeight);
    ASSERT_EQ(without.pixels, game->pattern) << "the back buffer reads back as drawn";
  }
  ASSERT_TRUE(LoadHook());
  for (const Format& format : kFormats) {
    SCOPED_TRACE(format.name);
    std::unique_ptr<Game12> game = MakeGame(format);
    ASSERT_TRUE(game->ok());
    for (int frame = 0; frame < 6; ++frame) {
      SCOPED_TRACE(frame);
      const Picture shown = game->Frame();
      ASSERT_EQ(shown.pixels.size(), size_t{kWidth} * kHeight);
      EXPECT_GT(GreenInBox(shown), 200) << "no counter in the frame";
      EXPECT_EQ(ChangedOutsideBox(shown, game->pattern), 0);
    }
  }
  hook->Command(CMD_DISPLAY_OFF);
  hook->record()->rateChangedAtMs = hook->record()->clockMs - 2 * kRateLineMs;
  std::unique_ptr<Game12> game = MakeGame();
  for (int frame = 0; frame < 2; ++frame) {
    SCOPED_TRACE(frame);
    EXPECT_EQ(game->Frame().pixels, game->pattern) << "drawn while hidden";
  }
}

// ResizeBuffers (and ResizeBuffers1) succeed with the counter shown, the next
// frames carry it at the new size; a chain made again on the same queue and
// two chains side by side keep it.
TEST_F(Dxgi12FrameText, ResizedRecreatedAndTwoChainsKeepTheCounter) {
  ASSERT_TRUE(LoadHook());
  std::unique_ptr<Game12> game = MakeGame();
  ASSERT_TRUE(game->ok());
  EXPECT_GT(GreenInBox(game->Frame()), 200);

  game->WaitIdle();
  ASSERT_EQ(game->chain->ResizeBuffers(0, kWidth * 2, kHeight, DXGI_FORMAT_UNKNOWN, 0), S_OK);
  const Picture resized = game->Frame();
  EXPECT_GT(GreenInBox(resized), 200) << "no counter after ResizeBuffers";
  game->WaitIdle();
  const UINT masks[kBuffers] = {1, 1};
  IUnknown* queues[kBuffers] = {game->queue, game->queue};
  ASSERT_EQ(game->chain->ResizeBuffers1(kBuffers, kWidth, kHeight, DXGI_FORMAT_UNKNOWN, 0, masks, queues), S_OK);
  const Picture back = game->Frame();
  EXPECT_GT(GreenInBox(back), 200) << "no counter after ResizeBuffers1";
  EXPECT_EQ(ChangedOutsideBox(back, game->pattern), 0);

  for (int again = 0; again < 3; ++again) {
    SCOPED_TRACE(again);
    ASSERT_EQ(game->MakeChain(window), S_OK);
    const Picture recreated = game->Frame();
    EXPECT_GT(GreenInBox(recreated), 200) << "no counter on the chain made again";
    EXPECT_EQ(ChangedOutsideBox(recreated, game->pattern), 0);
  }

  HWND second = MakeWindow(1);
  ASSERT_NE(second, nullptr);
  {
    std::unique_ptr<Game12> other = MakeGame(kFormats[1], second);
    ASSERT_TRUE(other->ok());
    for (int frame = 0; frame < 3; ++frame) {
      SCOPED_TRACE(frame);
      EXPECT_GT(GreenInBox(game->Frame()), 200) << "first chain";
      EXPECT_GT(GreenInBox(other->Frame()), 200) << "second chain";
    }
  }
  DestroyWindow(second);
}

// A game that never waits for its GPU: presents run ahead, each frame is
// either drawn or left to GDI, and the present never fails or blocks on us.
TEST_F(Dxgi12FrameText, PresentsThatRunAheadNeverFail) {
  ASSERT_TRUE(LoadHook());
  std::unique_ptr<Game12> game = MakeGame();
  ASSERT_TRUE(game->ok());
  for (int frame = 0; frame < 60; ++frame) ASSERT_EQ(game->chain->Present(0, 0), S_OK) << frame;
  EXPECT_GT(GreenInBox(game->ReadBack()), 200);
}

}  // namespace
