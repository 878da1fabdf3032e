// The counter drawn into the swap chain's back buffer, in the test's own
// process: the screen shows it over the game's picture, while the game's
// back buffer (kept by a sequential swap) and its whole pipeline state are
// what they were without the library; resizing, recreating and two chains
// keep working. Each test is its own process.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "com_ref.h"
#include "dxgi_api.h"
#include "dxgi_frame_shaders.h"
#include "dxgi_harness.h"
#include "hook_probe.h"

namespace {

constexpr UINT kWidth = 640, kHeight = 480;
// Wider and taller than the counter and the rate line at their places.
constexpr UINT kBoxWidth = 480, kBoxHeight = 130;

LRESULT CALLBACK GameWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcW(window, message, wParam, lParam);
}

// A borderless window: its client area is the back buffer's size, scale 1.
// A second one leaves the first one's counter uncovered on the screen.
HWND MakeGameWindow(int index = 0) {
  WNDCLASSW windowClass{};
  windowClass.lpfnWndProc = GameWindowProc;
  windowClass.hInstance = GetModuleHandleW(nullptr);
  windowClass.lpszClassName = L"DxgiFrameTextWindow";
  RegisterClassW(&windowClass);
  return CreateWindowExW(0, L"DxgiFrameTextWindow", L"frame text", WS_POPUP | WS_VISIBLE, 0, index * 200, kWidth,
                         kHeight, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
}

// The game's picture: no pixel of it looks like the counter's green.
std::vector<uint32_t> Pattern(UINT width, UINT height) {
  std::vector<uint32_t> pixels(width * height);
  for (UINT y = 0; y < height; ++y) {
    for (UINT x = 0; x < width; ++x) {
      const uint32_t r = 128 + (x & 127), g = y & 63, b = 128 + ((x ^ y) & 127);
      pixels[y * width + x] = r | g << 8 | b << 16 | 0xffu << 24;
    }
  }
  return pixels;
}

struct Picture {
  UINT width = 0, height = 0;
  std::vector<uint32_t> pixels;  // RGBA bytes, rows top to bottom
  uint32_t At(UINT x, UINT y) const { return pixels[y * width + x]; }
};

bool InBox(UINT x, UINT y) { return x < kBoxWidth && y < kBoxHeight; }

bool Green(uint32_t pixel) {
  const uint32_t r = pixel & 0xff, g = pixel >> 8 & 0xff, b = pixel >> 16 & 0xff;
  return g > 200 && r < 80 && b < 80;
}

int GreenInBox(const Picture& picture);

// Green pixels of the box on the screen over window, once the present has
// reached it (waiting up to two seconds for more than 200).
int ShownGreen(HWND window) {
  Picture shown;
  int green = 0;
  for (int attempt = 0; attempt < 100 && green <= 200; ++attempt) {
    if (attempt) Sleep(20);
    int width = 0, height = 0;
    shown.pixels = ScreenPixels(window, &width, &height);
    shown.width = static_cast<UINT>(width);
    shown.height = static_cast<UINT>(height);
    green = GreenInBox(shown);
  }
  return green;
}

int GreenInBox(const Picture& picture) {
  int count = 0;
  for (UINT y = 0; y < picture.height && y < kBoxHeight; ++y) {
    for (UINT x = 0; x < picture.width && x < kBoxWidth; ++x) count += Green(picture.At(x, y));
  }
  return count;
}

enum class Api { kD3D10, kD3D11 };
const char* Name(Api api) { return api == Api::kD3D10 ? "D3D10" : "D3D11"; }

DXGI_SWAP_CHAIN_DESC ChainDesc(HWND window, DXGI_USAGE extraUsage = 0) {
  DXGI_SWAP_CHAIN_DESC desc = WindowedChainDesc(window);
  desc.BufferUsage |= extraUsage;
  desc.BufferDesc.Width = kWidth;
  desc.BufferDesc.Height = kHeight;
  // The back buffer keeps its pixels after the present, to be read back.
  desc.SwapEffect = DXGI_SWAP_EFFECT_SEQUENTIAL;
  return desc;
}

// A game of either API: its device and chain, the picture it copies into
// the back buffer each frame, and a read-back of the back buffer.
class Game {
 public:
  virtual ~Game() { SafeRelease(chain); }
  IDXGISwapChain* chain = nullptr;
  virtual bool ok() const = 0;
  // Copies the pattern into the back buffer (of whatever size it has now).
  virtual void DrawScene() = 0;
  virtual Picture ReadBack() = 0;
  // Lets go of the game's references to the back buffer, as before ResizeBuffers.
  virtual void DropTargets() = 0;
  // A new chain on window in place of the old one.
  virtual HRESULT Recreate(HWND window) = 0;
  HRESULT Present() { return chain->Present(0, 0); }
  std::vector<uint32_t> pattern = Pattern(kWidth, kHeight);
};

class Game11 : public Game {
 public:
  Game11(const DxgiApi& api, HWND window, DXGI_USAGE extraUsage = 0,
         DXGI_SWAP_EFFECT effect = DXGI_SWAP_EFFECT_SEQUENTIAL, UINT buffers = 1) {
    DXGI_SWAP_CHAIN_DESC desc = ChainDesc(window, extraUsage);
    desc.SwapEffect = effect;
    desc.BufferCount = buffers;
    if (FAILED(api.d3d11CreateDeviceAndSwapChain(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, nullptr, 0,
                                                 D3D11_SDK_VERSION, &desc, &chain, &device, nullptr, &context))) {
      return;
    }
    D3D11_TEXTURE2D_DESC texture{kWidth, kHeight, 1, 1, DXGI_FORMAT_R8G8B8A8_UNORM, {1, 0}, D3D11_USAGE_DEFAULT,
                                 0,      0,       0};
    const D3D11_SUBRESOURCE_DATA data{pattern.data(), kWidth * 4, 0};
    device->CreateTexture2D(&texture, &data, &scene);
  }
  ~Game11() override {
    SafeRelease(scene);
    SafeRelease(context);
    SafeRelease(chain);
    SafeRelease(device);
  }
  bool ok() const override { return device && context && chain && scene; }
  ID3D11Texture2D* BackBuffer() {
    ID3D11Texture2D* buffer = nullptr;
    chain->GetBuffer(0, __uuidof(ID3D11Texture2D), reinterpret_cast<void**>(&buffer));
    return buffer;
  }
  void DrawScene() override {
    ID3D11Texture2D* buffer = BackBuffer();
    D3D11_TEXTURE2D_DESC desc{};
    buffer->GetDesc(&desc);
    const D3D11_BOX box{0, 0, 0, std::min(desc.Width, kWidth), std::min(desc.Height, kHeight), 1};
    context->CopySubresourceRegion(buffer, 0, 0, 0, 0, scene, 0, &box);
    buffer->Release();
  }
  Picture ReadBack() override {
    Picture picture;
    ID3D11Texture2D* buffer = BackBuffer();
    D3D11_TEXTURE2D_DESC desc{};
    buffer->GetDesc(&desc);
    desc.Usage = D3D11_USAGE_STAGING;
    desc.BindFlags = 0;
    desc.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
    desc.MiscFlags = 0;
    ID3D11Texture2D* staging = nullptr;
    D3D11_MAPPED_SUBRESOURCE mapped{};
    if (SUCCEEDED(device->CreateTexture2D(&desc, nullptr, &staging))) {
      context->CopyResource(staging, buffer);
      if (SUCCEEDED(context->Map(staging, 0, D3D11_MAP_READ, 0, &mapped))) {
        picture.width = desc.Width;
        picture.height = desc.Height;
        picture.pixels.resize(desc.Width * desc.Height);
        for (UINT y = 0; y < desc.Height; ++y) {
          memcpy(&picture.pixels[y * desc.Width], static_cast<BYTE*>(mapped.pData) + y * mapped.RowPitch,
                 desc.Width * 4);
        }
        context->Unmap(staging, 0);
      }
      staging->Release();
    }
    buffer->Release();
    return picture;
  }
  void DropTargets() override {
    context->OMSetRenderTargets(0, nullptr, nullptr);
    context->Flush();
  }
  HRESULT Recreate(HWND window) override {
    SafeRelease(chain);
    IDXGIDevice* dxgiDevice = nullptr;
    IDXGIAdapter* adapter = nullptr;
    IDXGIFactory* factory = nullptr;
    HRESULT hr = device->QueryInterface(__uuidof(IDXGIDevice), reinterpret_cast<void**>(&dxgiDevice));
    if (SUCCEEDED(hr)) hr = dxgiDevice->GetAdapter(&adapter);
    if (SUCCEEDED(hr)) hr = adapter->GetParent(__uuidof(IDXGIFactory), reinterpret_cast<void**>(&factory));
    DXGI_SWAP_CHAIN_DESC desc = ChainDesc(window);
    if (SUCCEEDED(hr)) hr = factory->CreateSwapChain(device, &desc, &chain);
    SafeRelease(factory);
    SafeRelease(adapter);
    SafeRelease(dxgiDevice);
    return hr;
  }

  ID3D11Device* device = nullptr;
  ID3D11DeviceContext* context = nullptr;
  ID3D11Texture2D* scene = nullptr;
};

class Game10 : public Game {
 public:
  Game10(const DxgiApi& api, HWND window) {
    DXGI_SWAP_CHAIN_DESC desc = ChainDesc(window);
    if (FAILED(api.d3d10CreateDeviceAndSwapChain(nullptr, D3D10_DRIVER_TYPE_HARDWARE, nullptr, 0, D3D10_SDK_VERSION,
                                                 &desc, &chain, &device))) {
      return;
    }
    D3D10_TEXTURE2D_DESC texture{kWidth, kHeight, 1, 1, DXGI_FORMAT_R8G8B8A8_UNORM, {1, 0}, D3D10_USAGE_DEFAULT,
                                 0,      0,       0};
    const D3D10_SUBRESOURCE_DATA data{pattern.data(), kWidth * 4, 0};
    device->CreateTexture2D(&texture, &data, &scene);
  }
  ~Game10() override {
    SafeRelease(scene);
    SafeRelease(chain);
    SafeRelease(device);
  }
  bool ok() const override { return device && chain && scene; }
  ID3D10Texture2D* BackBuffer() {
    ID3D10Texture2D* buffer = nullptr;
    chain->GetBuffer(0, __uuidof(ID3D10Texture2D), reinterpret_cast<void**>(&buffer));
    return buffer;
  }
  void DrawScene() override {
    ID3D10Texture2D* buffer = BackBuffer();
    D3D10_TEXTURE2D_DESC desc{};
    buffer->GetDesc(&desc);
    const D3D10_BOX box{0, 0, 0, std::min(desc.Width, kWidth), std::min(desc.Height, kHeight), 1};
    device->CopySubresourceRegion(buffer, 0, 0, 0, 0, scene, 0, &box);
    buffer->Release();
  }
  Picture ReadBack() override {
    Picture picture;
    ID3D10Texture2D* buffer = BackBuffer();
    D3D10_TEXTURE2D_DESC desc{};
    buffer->GetDesc(&desc);
    desc.Usage = D3D10_USAGE_STAGING;
    desc.BindFlags = 0;
    desc.CPUAccessFlags = D3D10_CPU_ACCESS_READ;
    desc.MiscFlags = 0;
    ID3D10Texture2D* staging = nullptr;
    D3D10_MAPPED_TEXTURE2D mapped{};
    if (SUCCEEDED(device->CreateTexture2D(&desc, nullptr, &staging))) {
      device->CopyResource(staging, buffer);
      if (SUCCEEDED(staging->Map(0, D3D10_MAP_READ, 0, &mapped))) {
        picture.width = desc.Width;
        picture.height = desc.Height;
        picture.pixels.resize(desc.Width * desc.Height);
        for (UINT y = 0; y < desc.Height; ++y) {
          memcpy(&picture.pixels[y * desc.Width], static_cast<BYTE*>(mapped.pData) + y * mapped.RowPitch,
                 desc.Width * 4);
        }
        staging->Unmap(0);
      }
      staging->Release();
    }
    buffer->Release();
    return picture;
  }
  void DropTargets() override {
    device->OMSetRenderTargets(0, nullptr, nullptr);
    device->Flush();
  }
  HRESULT Recreate(HWND window) override {
    SafeRelease(chain);
    IDXGIDevice* dxgiDevice = nullptr;
    IDXGIAdapter* adapter = nullptr;
    IDXGIFactory* factory = nullptr;
    HRESULT hr = device->QueryInterface(__uuidof(IDXGIDevice), reinterpret_cast<void**>(&dxgiDevice));
    if (SUCCEEDED(hr)) hr = dxgiDevice->GetAdapter(&adapter);
    if (SUCCEEDED(hr)) hr = adapter->GetParent(__uuidof(IDXGIFactory), reinterpret_cast<void**>(&factory));
    DXGI_SWAP_CHAIN_DESC desc = ChainDesc(window);
    if (SUCCEEDED(hr)) hr = factory->CreateSwapChain(device, &desc, &chain);
    SafeRelease(factory);
    SafeRelease(adapter);
    SafeRelease(dxgiDevice);
    return hr;
  }

  ID3D10Device* device = nullptr;
  ID3D10Texture2D* scene = nullptr;
};

std::unique_ptr<Game> MakeGame(Api api, const DxgiApi& dxgi, HWND window) {
  if (api == Api::kD3D10) return std::make_unique<Game10>(dxgi, window);
  return std::make_unique<Game11>(dxgi, window);
}

// The library loaded into this process with the counter shown and pacing
// off, a game window, the API's entry points.
class DxgiFrameText : public ::testing::TestWithParam<Api> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(folder.ok());
    ASSERT_TRUE(api.ok());
    window = MakeGameWindow();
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
  // A frame of the game's picture presented; the back buffer read after it.
  Picture Frame(Game& game) {
    game.DrawScene();
    EXPECT_EQ(game.Present(), S_OK);
    return game.ReadBack();
  }

  DxgiFolder folder;
  DxgiApi api;
  HWND window = nullptr;
  std::unique_ptr<DxgiHook> hook;
};

// The same frames without the library, with the counter shown, and with it
// hidden once the rate line's time is over: only the box changes, and only
// while shown.
TEST_P(DxgiFrameText, OnlyTheCountersBoxChangesAndOnlyWhileShown) {
  SCOPED_TRACE(Name(GetParam()));
  std::unique_ptr<Game> game = MakeGame(GetParam(), api, window);
  ASSERT_TRUE(game->ok());
  const Picture without = Frame(*game);
  ASSERT_EQ(without.pixels.size(), size_t{kWidth} * kHeight);
  ASSERT_EQ(without.pixels, game->pattern) << "the back buffer reads back as drawn";
  game.reset();

  ASSERT_TRUE(LoadHook());
  game = MakeGame(GetParam(), api, window);
  ASSERT_TRUE(game->ok());
  for (int frame = 0; frame < 3; ++frame) {
    SCOPED_TRACE(frame);
    const Picture read = Frame(*game);
    EXPECT_GT(ShownGreen(window), 200) << "no counter on the screen";
    EXPECT_EQ(read.pixels, game->pattern) << "our text left in the game's back buffer";
  }

  hook->Command(CMD_DISPLAY_OFF);
  hook->record()->rateChangedAtMs = hook->record()->clockMs - 2 * kRateLineMs;
  for (int frame = 0; frame < 2; ++frame) {
    SCOPED_TRACE(frame);
    EXPECT_EQ(Frame(*game).pixels, game->pattern) << "drawn while hidden";
  }
}

// ResizeBuffers with the counter shown succeeds (nothing of ours refers to the
// buffers between frames) and the next frames carry the counter at the new
// size; so does a chain made again on the same device, and each of two chains.
TEST_P(DxgiFrameText, ResizedRecreatedAndTwoChainsKeepTheCounter) {
  SCOPED_TRACE(Name(GetParam()));
  ASSERT_TRUE(LoadHook());
  std::unique_ptr<Game> game = MakeGame(GetParam(), api, window);
  ASSERT_TRUE(game->ok());
  Frame(*game);
  EXPECT_GT(ShownGreen(window), 200);

  game->DropTargets();
  ASSERT_EQ(game->chain->ResizeBuffers(0, kWidth * 2, kHeight, DXGI_FORMAT_UNKNOWN, 0), S_OK);
  Picture resized = Frame(*game);
  EXPECT_EQ(resized.width, kWidth * 2);
  // The window did not grow: the text is stretched to twice its width.
  EXPECT_GT(ShownGreen(window), 200) << "no counter after ResizeBuffers";
  game->DropTargets();
  ASSERT_EQ(game->chain->ResizeBuffers(0, kWidth, kHeight, DXGI_FORMAT_UNKNOWN, 0), S_OK);
  const Picture back = Frame(*game);
  EXPECT_GT(ShownGreen(window), 200);
  EXPECT_EQ(back.pixels, game->pattern);

  for (int again = 0; again < 3; ++again) {
    SCOPED_TRACE(again);
    ASSERT_EQ(game->Recreate(window), S_OK);
    const Picture recreated = Frame(*game);
    EXPECT_GT(ShownGreen(window), 200) << "no counter on the chain made again";
    EXPECT_EQ(recreated.pixels, game->pattern);
  }

  HWND second = MakeGameWindow(1);
  ASSERT_NE(second, nullptr);
  {
    std::unique_ptr<Game> other = MakeGame(GetParam(), api, second);
    ASSERT_TRUE(other->ok());
    for (int frame = 0; frame < 2; ++frame) {
      SCOPED_TRACE(frame);
      EXPECT_EQ(Frame(*game).pixels, game->pattern) << "first chain";
      EXPECT_GT(ShownGreen(window), 200) << "first chain";
      EXPECT_EQ(Frame(*other).pixels, other->pattern) << "second chain";
      EXPECT_GT(ShownGreen(second), 200) << "second chain";
    }
  }
  DestroyWindow(second);
}

// The pipeline state as text: every binding a frame's draw could change and
// the neighbouring ones, each object by its address. Releases what it read.
std::string Pointer(IUnknown* object) {
  char text[24];
  snprintf(text, sizeof text, "%p", static_cast<void*>(object));
  if (object) object->Release();
  return text;
}

template <typename Viewport>
std::string Viewports(UINT count, const Viewport* viewports) {
  std::string text = " viewports " + std::to_string(count);
  for (UINT i = 0; i < count; ++i) {
    text += " (" + std::to_string(viewports[i].TopLeftX) + "," + std::to_string(viewports[i].TopLeftY) + "," +
            std::to_string(viewports[i].Width) + "," + std::to_string(viewports[i].Height) + "," +
            std::to_string(viewports[i].MinDepth) + "," + std::to_string(viewports[i].MaxDepth) + ")";
  }
  return text;
}

std::string Rects(UINT count, const RECT* rects) {
  std::string text = " scissors " + std::to_string(count);
  for (UINT i = 0; i < count; ++i) {
    text += " (" + std::to_string(rects[i].left) + "," + std::to_string(rects[i].top) + "," +
            std::to_string(rects[i].right) + "," + std::to_string(rects[i].bottom) + ")";
  }
  return text;
}

std::string Floats(const FLOAT* values, int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += " " + std::to_string(values[i]);
  return text;
}

struct Types11 {
  using Buffer = ID3D11Buffer;
  using VertexShader = ID3D11VertexShader;
  using PixelShader = ID3D11PixelShader;
  using InputLayout = ID3D11InputLayout;
  using ShaderResourceView = ID3D11ShaderResourceView;
  using SamplerState = ID3D11SamplerState;
  using RasterizerState = ID3D11RasterizerState;
  using BlendState = ID3D11BlendState;
  using DepthStencilState = ID3D11DepthStencilState;
  using RenderTargetView = ID3D11RenderTargetView;
  using DepthStencilView = ID3D11DepthStencilView;
  using Pipeline = ID3D11DeviceContext;
  using Topology = D3D11_PRIMITIVE_TOPOLOGY;
  using GeometryShader = ID3D11GeometryShader;
  using Viewport = D3D11_VIEWPORT;
  static constexpr UINT kViewports = D3D11_VIEWPORT_AND_SCISSORRECT_OBJECT_COUNT_PER_PIPELINE;
  static constexpr UINT kTargets = D3D11_SIMULTANEOUS_RENDER_TARGET_COUNT;
  static void GetShaders(Pipeline* c, VertexShader** vs, GeometryShader** gs, PixelShader** ps) {
    c->VSGetShader(vs, nullptr, nullptr);
    c->GSGetShader(gs, nullptr, nullptr);
    c->PSGetShader(ps, nullptr, nullptr);
  }
};
struct Types10 {
  using Buffer = ID3D10Buffer;
  using VertexShader = ID3D10VertexShader;
  using PixelShader = ID3D10PixelShader;
  using InputLayout = ID3D10InputLayout;
  using ShaderResourceView = ID3D10ShaderResourceView;
  using SamplerState = ID3D10SamplerState;
  using RasterizerState = ID3D10RasterizerState;
  using BlendState = ID3D10BlendState;
  using DepthStencilState = ID3D10DepthStencilState;
  using RenderTargetView = ID3D10RenderTargetView;
  using DepthStencilView = ID3D10DepthStencilView;
  using Pipeline = ID3D10Device;
  using Topology = D3D10_PRIMITIVE_TOPOLOGY;
  using GeometryShader = ID3D10GeometryShader;
  using Viewport = D3D10_VIEWPORT;
  static constexpr UINT kViewports = D3D10_VIEWPORT_AND_SCISSORRECT_OBJECT_COUNT_PER_PIPELINE;
  static constexpr UINT kTargets = D3D10_SIMULTANEOUS_RENDER_TARGET_COUNT;
  static void GetShaders(Pipeline* d, VertexShader** vs, GeometryShader** gs, PixelShader** ps) {
    d->VSGetShader(vs);
    d->GSGetShader(gs);
    d->PSGetShader(ps);
  }
};

// The whole pipeline state that a game may set, as text.
template <typename Types>
std::string Describe(typename Types::Pipeline* c) {
  std::string text;
  typename Types::InputLayout* layout = nullptr;
  c->IAGetInputLayout(&layout);
  typename Types::Topology topology{};
  c->IAGetPrimitiveTopology(&topology);
  text += "layout " + Pointer(layout) + " topology " + std::to_string(topology);
  typename Types::Buffer* vertexBuffers[2] = {};
  UINT strides[2] = {}, offsets[2] = {};
  c->IAGetVertexBuffers(0, 2, vertexBuffers, strides, offsets);
  for (int i = 0; i < 2; ++i) {
    text += " vb " + Pointer(vertexBuffers[i]) + " " + std::to_string(strides[i]) + " " + std::to_string(offsets[i]);
  }
  typename Types::Buffer* indexBuffer = nullptr;
  DXGI_FORMAT indexFormat{};
  UINT indexOffset = 0;
  c->IAGetIndexBuffer(&indexBuffer, &indexFormat, &indexOffset);
  text += " ib " + Pointer(indexBuffer) + " " + std::to_string(indexFormat) + " " + std::to_string(indexOffset);
  typename Types::VertexShader* vs = nullptr;
  typename Types::GeometryShader* gs = nullptr;
  typename Types::PixelShader* ps = nullptr;
  Types::GetShaders(c, &vs, &gs, &ps);
  text += " vs " + Pointer(vs) + " gs " + Pointer(gs) + " ps " + Pointer(ps);
  typename Types::Buffer* constants[4] = {};
  c->VSGetConstantBuffers(0, 2, constants);
  c->PSGetConstantBuffers(0, 2, constants + 2);
  for (auto* b : constants) text += " cb " + Pointer(b);
  typename Types::ShaderResourceView* resources[3] = {};
  c->VSGetShaderResources(0, 1, resources);
  c->PSGetShaderResources(0, 2, resources + 1);
  for (auto* r : resources) text += " srv " + Pointer(r);
  typename Types::SamplerState* samplers[2] = {};
  c->PSGetSamplers(0, 2, samplers);
  for (auto* s : samplers) text += " sampler " + Pointer(s);
  typename Types::RasterizerState* raster = nullptr;
  c->RSGetState(&raster);
  text += " raster " + Pointer(raster);
  typename Types::Viewport viewports[Types::kViewports] = {};
  UINT count = Types::kViewports;
  c->RSGetViewports(&count, viewports);
  text += Viewports(count, viewports);
  RECT rects[Types::kViewports] = {};
  count = Types::kViewports;
  c->RSGetScissorRects(&count, rects);
  text += Rects(count, rects);
  typename Types::RenderTargetView* targets[Types::kTargets] = {};
  typename Types::DepthStencilView* depthTarget = nullptr;
  c->OMGetRenderTargets(Types::kTargets, targets, &depthTarget);
  for (auto* t : targets) text += " rtv " + Pointer(t);
  text += " dsv " + Pointer(depthTarget);
  typename Types::BlendState* blend = nullptr;
  FLOAT factor[4] = {};
  UINT mask = 0;
  c->OMGetBlendState(&blend, factor, &mask);
  text += " blend " + Pointer(blend) + Floats(factor, 4) + " mask " + std::to_string(mask);
  typename Types::DepthStencilState* depth = nullptr;
  UINT ref = 0;
  c->OMGetDepthStencilState(&depth, &ref);
  text += " depth " + Pointer(depth) + " ref " + std::to_string(ref);
  return text;
}

// The game's own objects for distinctive state, made through either API by
// the same recipe: two vertex buffers, an index buffer, two constant
// buffers, shaders and their layout, two views of a texture, two samplers,
// a rasterizer state with scissors, two blend states, a depth state, an
// offscreen target and a depth target.
template <typename Api>
struct GameState {
  typename Api::Buffer* buffers[5] = {};
  typename Api::VertexShader* vs = nullptr;
  typename Api::PixelShader* ps = nullptr;
  typename Api::InputLayout* layout = nullptr;
  typename Api::ShaderResourceView* views[2] = {};
  typename Api::SamplerState* samplers[2] = {};
  typename Api::RasterizerState* raster = nullptr;
  typename Api::BlendState* blends[2] = {};
  typename Api::DepthStencilState* depth = nullptr;
  typename Api::RenderTargetView* target = nullptr;
  typename Api::DepthStencilView* depthTarget = nullptr;
  ~GameState() {
    for (auto*& b : buffers) SafeRelease(b);
    SafeRelease(vs);
    SafeRelease(ps);
    SafeRelease(layout);
    for (auto*& v : views) SafeRelease(v);
    for (auto*& s : samplers) SafeRelease(s);
    SafeRelease(raster);
    for (auto*& b : blends) SafeRelease(b);
    SafeRelease(depth);
    SafeRelease(target);
    SafeRelease(depthTarget);
  }
  bool ok() const {
    for (auto* b : buffers) {
      if (!b) return false;
    }
    return vs && ps && layout && views[0] && views[1] && samplers[0] && samplers[1] && raster && blends[0] &&
           blends[1] && depth && target && depthTarget;
  }
};

void Make(ID3D11Device* d, GameState<Types11>& s) {
  const UINT binds[5] = {D3D11_BIND_VERTEX_BUFFER, D3D11_BIND_VERTEX_BUFFER, D3D11_BIND_INDEX_BUFFER,
                         D3D11_BIND_CONSTANT_BUFFER, D3D11_BIND_CONSTANT_BUFFER};
  for (int i = 0; i < 5; ++i) {
    const D3D11_BUFFER_DESC desc{256, D3D11_USAGE_DEFAULT, binds[i], 0, 0, 0};
    d->CreateBuffer(&desc, nullptr, &s.buffers[i]);
  }
  const ShaderBytes vs = FrameTextVertexShader(), ps = FrameTextPixelShader();
  d->CreateVertexShader(vs.data, vs.size, nullptr, &s.vs);
  d->CreatePixelShader(ps.data, ps.size, nullptr, &s.ps);
  const D3D11_INPUT_ELEMENT_DESC layout[] = {
      {"POSITION", 0, DXGI_FORMAT_R32G32_FLOAT, 1, 0, D3D11_INPUT_PER_VERTEX_DATA, 0},
      {"TEXCOORD", 0, DXGI_FORMAT_R32G32_FLOAT, 0, 0, D3D11_INPUT_PER_VERTEX_DATA, 0}};
  d->CreateInputLayout(layout, 2, vs.data, vs.size, &s.layout);
  D3D11_TEXTURE2D_DESC texture{64,
                               64,
                               1,
                               1,
                               DXGI_FORMAT_R8G8B8A8_UNORM,
                               {1, 0},
                               D3D11_USAGE_DEFAULT,
                               D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_RENDER_TARGET,
                               0,
                               0};
  ID3D11Texture2D* colour = nullptr;
  d->CreateTexture2D(&texture, nullptr, &colour);
  ID3D11Texture2D* picture = nullptr;
  texture.BindFlags = D3D11_BIND_SHADER_RESOURCE;
  d->CreateTexture2D(&texture, nullptr, &picture);
  texture.Format = DXGI_FORMAT_D24_UNORM_S8_UINT;
  texture.BindFlags = D3D11_BIND_DEPTH_STENCIL;
  ID3D11Texture2D* depthTexture = nullptr;
  d->CreateTexture2D(&texture, nullptr, &depthTexture);
  if (picture) {
    d->CreateShaderResourceView(picture, nullptr, &s.views[0]);
    d->CreateShaderResourceView(picture, nullptr, &s.views[1]);
  }
  if (colour) d->CreateRenderTargetView(colour, nullptr, &s.target);
  if (depthTexture) d->CreateDepthStencilView(depthTexture, nullptr, &s.depthTarget);
  SafeRelease(colour);
  SafeRelease(picture);
  SafeRelease(depthTexture);
  D3D11_SAMPLER_DESC sampler{};
  sampler.Filter = D3D11_FILTER_MIN_MAG_MIP_POINT;
  sampler.AddressU = sampler.AddressV = sampler.AddressW = D3D11_TEXTURE_ADDRESS_WRAP;
  sampler.MaxLOD = D3D11_FLOAT32_MAX;
  d->CreateSamplerState(&sampler, &s.samplers[0]);
  sampler.AddressU = D3D11_TEXTURE_ADDRESS_MIRROR;
  d->CreateSamplerState(&sampler, &s.samplers[1]);
  D3D11_RASTERIZER_DESC raster{D3D11_FILL_WIREFRAME, D3D11_CULL_FRONT, TRUE, 3, 0.0f, 0.0f, FALSE, TRUE, FALSE, FALSE};
  d->CreateRasterizerState(&raster, &s.raster);
  D3D11_BLEND_DESC blend{};
  blend.RenderTarget[0] = {TRUE,
                           D3D11_BLEND_ONE,
                           D3D11_BLEND_ONE,
                           D3D11_BLEND_OP_ADD,
                           D3D11_BLEND_ONE,
                           D3D11_BLEND_ZERO,
                           D3D11_BLEND_OP_ADD,
                           D3D11_COLOR_WRITE_ENABLE_RED};
  d->CreateBlendState(&blend, &s.blends[0]);
  blend.RenderTarget[0].BlendOp = D3D11_BLEND_OP_MAX;
  blend.RenderTarget[0].RenderTargetWriteMask = D3D11_COLOR_WRITE_ENABLE_BLUE;
  d->CreateBlendState(&blend, &s.blends[1]);
  D3D11_DEPTH_STENCIL_DESC depth{};
  depth.DepthEnable = TRUE;
  depth.DepthWriteMask = D3D11_DEPTH_WRITE_MASK_ALL;
  depth.DepthFunc = D3D11_COMPARISON_GREATER;
  depth.StencilEnable = TRUE;
  depth.StencilReadMask = depth.StencilWriteMask = 0xff;
  depth.FrontFace =
      depth.BackFace = {D3D11_STENCIL_OP_KEEP, D3D11_STENCIL_OP_KEEP, D3D11_STENCIL_OP_INCR, D3D11_COMPARISON_EQUAL};
  d->CreateDepthStencilState(&depth, &s.depth);
}

void Make(ID3D10Device* d, GameState<Types10>& s) {
  const UINT binds[5] = {D3D10_BIND_VERTEX_BUFFER, D3D10_BIND_VERTEX_BUFFER, D3D10_BIND_INDEX_BUFFER,
                         D3D10_BIND_CONSTANT_BUFFER, D3D10_BIND_CONSTANT_BUFFER};
  for (int i = 0; i < 5; ++i) {
    const D3D10_BUFFER_DESC desc{256, D3D10_USAGE_DEFAULT, binds[i], 0, 0};
    d->CreateBuffer(&desc, nullptr, &s.buffers[i]);
  }
  const ShaderBytes vs = FrameTextVertexShader(), ps = FrameTextPixelShader();
  d->CreateVertexShader(vs.data, vs.size, &s.vs);
  d->CreatePixelShader(ps.data, ps.size, &s.ps);
  const D3D10_INPUT_ELEMENT_DESC layout[] = {
      {"POSITION", 0, DXGI_FORMAT_R32G32_FLOAT, 1, 0, D3D10_INPUT_PER_VERTEX_DATA, 0},
      {"TEXCOORD", 0, DXGI_FORMAT_R32G32_FLOAT, 0, 0, D3D10_INPUT_PER_VERTEX_DATA, 0}};
  d->CreateInputLayout(layout, 2, vs.data, vs.size, &s.layout);
  D3D10_TEXTURE2D_DESC texture{64,
                               64,
                               1,
                               1,
                               DXGI_FORMAT_R8G8B8A8_UNORM,
                               {1, 0},
                               D3D10_USAGE_DEFAULT,
                               D3D10_BIND_SHADER_RESOURCE | D3D10_BIND_RENDER_TARGET,
                               0,
                               0};
  ID3D10Texture2D* colour = nullptr;
  d->CreateTexture2D(&texture, nullptr, &colour);
  ID3D10Texture2D* picture = nullptr;
  texture.BindFlags = D3D10_BIND_SHADER_RESOURCE;
  d->CreateTexture2D(&texture, nullptr, &picture);
  texture.Format = DXGI_FORMAT_D24_UNORM_S8_UINT;
  texture.BindFlags = D3D10_BIND_DEPTH_STENCIL;
  ID3D10Texture2D* depthTexture = nullptr;
  d->CreateTexture2D(&texture, nullptr, &depthTexture);
  if (picture) {
    d->CreateShaderResourceView(picture, nullptr, &s.views[0]);
    d->CreateShaderResourceView(picture, nullptr, &s.views[1]);
  }
  if (colour) d->CreateRenderTargetView(colour, nullptr, &s.target);
  if (depthTexture) d->CreateDepthStencilView(depthTexture, nullptr, &s.depthTarget);
  SafeRelease(colour);
  SafeRelease(picture);
  SafeRelease(depthTexture);
  D3D10_SAMPLER_DESC sampler{};
  sampler.Filter = D3D10_FILTER_MIN_MAG_MIP_POINT;
  sampler.AddressU = sampler.AddressV = sampler.AddressW = D3D10_TEXTURE_ADDRESS_WRAP;
  sampler.MaxLOD = D3D10_FLOAT32_MAX;
  d->CreateSamplerState(&sampler, &s.samplers[0]);
  sampler.AddressU = D3D10_TEXTURE_ADDRESS_MIRROR;
  d->CreateSamplerState(&sampler, &s.samplers[1]);
  D3D10_RASTERIZER_DESC raster{D3D10_FILL_WIREFRAME, D3D10_CULL_FRONT, TRUE, 3, 0.0f, 0.0f, FALSE, TRUE, FALSE, FALSE};
  d->CreateRasterizerState(&raster, &s.raster);
  D3D10_BLEND_DESC blend{};
  blend.BlendEnable[0] = TRUE;
  blend.SrcBlend = blend.DestBlend = blend.SrcBlendAlpha = D3D10_BLEND_ONE;
  blend.DestBlendAlpha = D3D10_BLEND_ZERO;
  blend.BlendOp = blend.BlendOpAlpha = D3D10_BLEND_OP_ADD;
  blend.RenderTargetWriteMask[0] = D3D10_COLOR_WRITE_ENABLE_RED;
  d->CreateBlendState(&blend, &s.blends[0]);
  blend.BlendOp = D3D10_BLEND_OP_MAX;
  blend.RenderTargetWriteMask[0] = D3D10_COLOR_WRITE_ENABLE_BLUE;
  d->CreateBlendState(&blend, &s.blends[1]);
  D3D10_DEPTH_STENCIL_DESC depth{};
  depth.DepthEnable = TRUE;
  depth.DepthWriteMask = D3D10_DEPTH_WRITE_MASK_ALL;
  depth.DepthFunc = D3D10_COMPARISON_GREATER;
  depth.StencilEnable = TRUE;
  depth.StencilReadMask = depth.StencilWriteMask = 0xff;
  depth.FrontFace =
      depth.BackFace = {D3D10_STENCIL_OP_KEEP, D3D10_STENCIL_OP_KEEP, D3D10_STENCIL_OP_INCR, D3D10_COMPARISON_EQUAL};
  d->CreateDepthStencilState(&depth, &s.depth);
}

// Binds s with values that change with frame (viewports, blend state and
// factor, stencil reference), as a game that sets them every frame.
template <typename Context, typename State, typename Viewport>
void Bind(Context* c, const State& s, int frame, const Viewport& first, const Viewport& second) {
  auto* vertexBuffers = s.buffers;
  const UINT strides[2] = {8, 16}, offsets[2] = {4, 32};
  c->IASetInputLayout(s.layout);
  c->IASetPrimitiveTopology(frame % 2 ? D3D11_PRIMITIVE_TOPOLOGY_LINESTRIP : D3D11_PRIMITIVE_TOPOLOGY_POINTLIST);
  c->IASetVertexBuffers(0, 2, vertexBuffers, strides, offsets);
  c->IASetIndexBuffer(s.buffers[2], DXGI_FORMAT_R16_UINT, 6);
  c->VSSetConstantBuffers(0, 2, s.buffers + 3);
  c->PSSetConstantBuffers(0, 2, s.buffers + 3);
  c->VSSetShaderResources(0, 1, s.views + 1);
  c->PSSetShaderResources(0, 2, s.views);
  c->PSSetSamplers(0, 2, s.samplers);
  c->RSSetState(s.raster);
  const Viewport viewports[2] = {first, second};
  c->RSSetViewports(2, viewports);
  const RECT scissors[2] = {{1, 2, 30 + frame, 40}, {5, 6, 50, 60 + frame}};
  c->RSSetScissorRects(2, scissors);
  c->OMSetRenderTargets(1, &s.target, s.depthTarget);
  const FLOAT factor[4] = {0.25f, 0.5f + frame, 0.75f, 1.0f};
  c->OMSetBlendState(s.blends[frame % 2], factor, 0x00ff00ff + frame);
  c->OMSetDepthStencilState(s.depth, 7 + frame);
}

// The game's whole pipeline state after each present is what it set before
// it, while the counter is drawn into the frame; the state changes each frame.
TEST_P(DxgiFrameText, PipelineStateAfterThePresentIsTheGamesOwn) {
  SCOPED_TRACE(Name(GetParam()));
  ASSERT_TRUE(LoadHook());
  std::unique_ptr<Game> game = MakeGame(GetParam(), api, window);
  ASSERT_TRUE(game->ok());
  GameState<Types11> state11;
  GameState<Types10> state10;
  auto* game11 = dynamic_cast<Game11*>(game.get());
  auto* game10 = dynamic_cast<Game10*>(game.get());
  if (game11) {
    Make(game11->device, state11);
    ASSERT_TRUE(state11.ok());
  } else {
    Make(game10->device, state10);
    ASSERT_TRUE(state10.ok());
  }
  for (int frame = 0; frame < 4; ++frame) {
    SCOPED_TRACE(frame);
    game->DrawScene();
    const float f = static_cast<float>(frame);
    std::string before, after;
    if (game11) {
      Bind(game11->context, state11, frame, D3D11_VIEWPORT{1.0f + f, 2.0f, 30.0f, 40.0f, 0.1f, 0.9f},
           D3D11_VIEWPORT{3.0f, 4.0f + f, 50.0f, 60.0f, 0.0f, 0.5f});
      before = Describe<Types11>(game11->context);
      ASSERT_EQ(game->Present(), S_OK);
      after = Describe<Types11>(game11->context);
    } else {
      Bind(game10->device, state10, frame, D3D10_VIEWPORT{1 + frame, 2, 30, 40, 0.1f, 0.9f},
           D3D10_VIEWPORT{3, 4 + frame, 50, 60, 0.0f, 0.5f});
      before = Describe<Types10>(game10->device);
      ASSERT_EQ(game->Present(), S_OK);
      after = Describe<Types10>(game10->device);
    }
    EXPECT_EQ(after, before);
    EXPECT_GT(ShownGreen(window), 200) << "the counter was not drawn into the frame";
  }
}

// Every binding of every Direct3D 11 stage as text, beyond Describe's:
// shader-resource views of all six stages, the compute and output-merger
// unordered-access views, the hull, domain and compute shaders with their
// class instances, and predication.
std::string DescribeStages11(ID3D11DeviceContext* c) {
  using Get = void (STDMETHODCALLTYPE ID3D11DeviceContext::*)(UINT, UINT, ID3D11ShaderResourceView**);
  const struct {
    const char* name;
    Get get;
  } stages[] = {{"vs", &ID3D11DeviceContext::VSGetShaderResources}, {"hs", &ID3D11DeviceContext::HSGetShaderResources},
                {"ds", &ID3D11DeviceContext::DSGetShaderResources}, {"gs", &ID3D11DeviceContext::GSGetShaderResources},
                {"ps", &ID3D11DeviceContext::PSGetShaderResources}, {"cs", &ID3D11DeviceContext::CSGetShaderResources}};
  std::string text;
  for (const auto& stage : stages) {
    ID3D11ShaderResourceView* views[D3D11_COMMONSHADER_INPUT_RESOURCE_SLOT_COUNT] = {};
    (c->*stage.get)(0, D3D11_COMMONSHADER_INPUT_RESOURCE_SLOT_COUNT, views);
    for (UINT i = 0; i < D3D11_COMMONSHADER_INPUT_RESOURCE_SLOT_COUNT; ++i) {
      if (views[i]) text += std::string(" ") + stage.name + " srv " + std::to_string(i) + " " + Pointer(views[i]);
    }
  }
  ID3D11UnorderedAccessView* uavs[D3D11_PS_CS_UAV_REGISTER_COUNT] = {};
  c->CSGetUnorderedAccessViews(0, D3D11_PS_CS_UAV_REGISTER_COUNT, uavs);
  for (auto* u : uavs) text += " cs uav " + Pointer(u);
  c->OMGetRenderTargetsAndUnorderedAccessViews(0, nullptr, nullptr, 0, D3D11_PS_CS_UAV_REGISTER_COUNT, uavs);
  for (auto* u : uavs) text += " om uav " + Pointer(u);
  ID3D11ClassInstance* instances[4] = {};
  UINT count = 4;
  ID3D11HullShader* hs = nullptr;
  c->HSGetShader(&hs, instances, &count);
  text += " hs " + Pointer(hs) + " instances " + std::to_string(count);
  for (UINT i = 0; i < count && i < 4; ++i) text += " " + Pointer(instances[i]);
  ID3D11DomainShader* ds = nullptr;
  count = 4;
  c->DSGetShader(&ds, instances, &count);
  text += " ds " + Pointer(ds) + " instances " + std::to_string(count);
  for (UINT i = 0; i < count && i < 4; ++i) text += " " + Pointer(instances[i]);
  ID3D11ComputeShader* cs = nullptr;
  count = 4;
  c->CSGetShader(&cs, instances, &count);
  text += " cs " + Pointer(cs) + " instances " + std::to_string(count);
  for (UINT i = 0; i < count && i < 4; ++i) text += " " + Pointer(instances[i]);
  ID3D11Predicate* predicate = nullptr;
  BOOL value = FALSE;
  c->GetPredication(&predicate, &value);
  text += " predicate " + Pointer(predicate) + " " + std::to_string(value);
  return text;
}

// A Direct3D 11 game that reads its own back buffer in several stages
// (vertex slot 2, pixel slot 5, compute slot 3, and the hull, domain and
// geometry stages), writes it from the compute stage, keeps an
// unordered-access view beside its target and draws under a predicate:
// binding the back buffer as our target makes the runtime unbind its views
// of it, and every one of them is bound again after the present.
TEST(DxgiFrameTextStages, BindingsOfEveryStageReadBackAfterThePresent) {
  DxgiFolder folder;
  DxgiApi api;
  ASSERT_TRUE(folder.ok());
  ASSERT_TRUE(api.ok());
  HWND window = MakeGameWindow();
  ASSERT_NE(window, nullptr);
  DxgiHook hook(folder.Path(kDxgiHookLibrary));
  ASSERT_TRUE(hook.ok());
  hook.Command(CMD_PACING_OFF);
  hook.Command(CMD_DISPLAY_ON);
  {
    Game11 game(api, window, DXGI_USAGE_SHADER_INPUT | DXGI_USAGE_UNORDERED_ACCESS);
    ASSERT_TRUE(game.ok());
    GameState<Types11> state;
    Make(game.device, state);
    ASSERT_TRUE(state.ok());
    ID3D11Texture2D* buffer = game.BackBuffer();
    ASSERT_NE(buffer, nullptr);
    ID3D11ShaderResourceView* shown = nullptr;
    ID3D11UnorderedAccessView* written = nullptr;
    ASSERT_EQ(game.device->CreateShaderResourceView(buffer, nullptr, &shown), S_OK);
    ASSERT_EQ(game.device->CreateUnorderedAccessView(buffer, nullptr, &written), S_OK);
    buffer->Release();
    D3D11_TEXTURE2D_DESC scratchDesc{
        64, 64, 1, 1, DXGI_FORMAT_R8G8B8A8_UNORM, {1, 0}, D3D11_USAGE_DEFAULT, D3D11_BIND_UNORDERED_ACCESS, 0, 0};
    ID3D11Texture2D* scratch = nullptr;
    ID3D11UnorderedAccessView* scratchView = nullptr;
    ASSERT_EQ(game.device->CreateTexture2D(&scratchDesc, nullptr, &scratch), S_OK);
    ASSERT_EQ(game.device->CreateUnorderedAccessView(scratch, nullptr, &scratchView), S_OK);
    scratch->Release();
    const D3D11_QUERY_DESC predicateDesc{D3D11_QUERY_OCCLUSION_PREDICATE, 0};
    ID3D11Predicate* predicate = nullptr;
    ASSERT_EQ(game.device->CreatePredicate(&predicateDesc, &predicate), S_OK);

    for (int frame = 0; frame < 3; ++frame) {
      SCOPED_TRACE(frame);
      game.DrawScene();
      ID3D11DeviceContext* c = game.context;
      Bind(c, state, frame, D3D11_VIEWPORT{1.0f, 2.0f, 30.0f, 40.0f, 0.1f, 0.9f},
           D3D11_VIEWPORT{3.0f, 4.0f, 50.0f, 60.0f, 0.0f, 0.5f});
      c->VSSetShaderResources(2, 1, &shown);
      c->HSSetShaderResources(1, 1, &shown);
      c->DSSetShaderResources(7, 1, &shown);
      c->GSSetShaderResources(4, 1, &shown);
      c->PSSetShaderResources(5, 1, &shown);
      c->CSSetShaderResources(3, 1, &shown);
      c->CSSetShaderResources(127, 1, &state.views[frame % 2]);
      c->CSSetUnorderedAccessViews(frame % 2 ? 6 : 1, 1, &written, nullptr);
      c->OMSetRenderTargetsAndUnorderedAccessViews(D3D11_KEEP_RENDER_TARGETS_AND_DEPTH_STENCIL, nullptr, nullptr, 2, 1,
                                                   &scratchView, nullptr);
      c->SetPredication(predicate, frame % 2);
      const std::string before = Describe<Types11>(c) + DescribeStages11(c);
      ASSERT_NE(before.find(" ps srv 5 "), std::string::npos) << before;
      ASSERT_EQ(game.Present(), S_OK);
      EXPECT_EQ(Describe<Types11>(c) + DescribeStages11(c), before);
      // The game's bindings of its back buffer let go before the read-back.
      c->ClearState();
    }
    SafeRelease(predicate);
    SafeRelease(scratchView);
    SafeRelease(written);
    SafeRelease(shown);
  }
  DestroyWindow(window);
}

// A game that keeps its image between frames and draws only a square of
// its own each frame, over the counter's box at times, then reads its back
// buffer back: with the counter shown on the screen, every read-back is
// what the same frames read back without the library, for each swap effect
// that keeps the buffers (the back buffer coming round again after as many
// presents as the chain has buffers).
struct KeptCase {
  const char* name;
  DXGI_SWAP_EFFECT effect;
  UINT buffers;
};
void PrintTo(const KeptCase& c, std::ostream* out) { *out << c.name; }

class DxgiKeptImage : public ::testing::TestWithParam<KeptCase> {};

std::vector<Picture> KeptFrames(const DxgiApi& api, HWND window, const KeptCase& c, int* shownGreen) {
  std::vector<Picture> reads;
  Game11 game(api, window, 0, c.effect, c.buffers);
  if (!game.ok()) return reads;
  for (UINT b = 0; b < c.buffers; ++b) {
    game.DrawScene();
    game.Present();
  }
  for (int frame = 0; frame < 7; ++frame) {
    ID3D11Texture2D* buffer = game.BackBuffer();
    const UINT x = 30 + 53 * frame % 400, y = 10 + 17 * frame % 100;
    const D3D11_BOX box{x, y, 0, x + 24, y + 24, 1};
    std::vector<uint32_t> square(24 * 24, 0xff000000u | (0x40 + 20 * frame) | (0x30 + 9 * frame) << 16);
    game.context->UpdateSubresource(buffer, 0, &box, square.data(), 24 * 4, 0);
    buffer->Release();
    EXPECT_EQ(game.Present(), S_OK);
    if (shownGreen && frame == 3) *shownGreen = ShownGreen(window);
    reads.push_back(game.ReadBack());
  }
  return reads;
}

TEST_P(DxgiKeptImage, GameReadsBackWhatItReadsWithoutTheLibrary) {
  DxgiFolder folder;
  DxgiApi api;
  ASSERT_TRUE(folder.ok());
  ASSERT_TRUE(api.ok());
  HWND window = MakeGameWindow();
  ASSERT_NE(window, nullptr);
  const std::vector<Picture> without = KeptFrames(api, window, GetParam(), nullptr);
  ASSERT_EQ(without.size(), 7u);
  DxgiHook hook(folder.Path(kDxgiHookLibrary));
  ASSERT_TRUE(hook.ok());
  hook.Command(CMD_PACING_OFF);
  hook.Command(CMD_DISPLAY_ON);
  int shown = 0;
  const std::vector<Picture> with = KeptFrames(api, window, GetParam(), &shown);
  ASSERT_EQ(with.size(), without.size());
  EXPECT_GT(shown, 200) << "no counter on the screen";
  for (size_t frame = 0; frame < with.size(); ++frame) {
    SCOPED_TRACE(frame);
    EXPECT_EQ(GreenInBox(with[frame]), 0) << "the counter read back from the game's own image";
    EXPECT_TRUE(with[frame].pixels == without[frame].pixels) << "the game's image changed";
  }
  DestroyWindow(window);
}

INSTANTIATE_TEST_SUITE_P(SwapEffects, DxgiKeptImage,
                         ::testing::Values(KeptCase{"Sequential", DXGI_SWAP_EFFECT_SEQUENTIAL, 1},
                                           KeptCase{"SequentialTwoBuffers", DXGI_SWAP_EFFECT_SEQUENTIAL, 2},
                                           KeptCase{"FlipSequentialTwoBuffers", DXGI_SWAP_EFFECT_FLIP_SEQUENTIAL, 2},
                                           KeptCase{"FlipSequentialThreeBuffers", DXGI_SWAP_EFFECT_FLIP_SEQUENTIAL, 3}),
                         [](const ::testing::TestParamInfo<KeptCase>& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(Apis, DxgiFrameText, ::testing::Values(Api::kD3D10, Api::kD3D11),
                         [](const ::testing::TestParamInfo<Api>& info) { return std::string(Name(info.param)); });

}  // namespace
