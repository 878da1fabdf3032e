// Direct3D 10 and 11, which both present through DXGI swap chains; loaded at
// run time. The scene is a cleared render target and the box a copy from a
// small orange texture, so that no shader (and no shader compiler) is needed.
#include <d3d10.h>
#include <d3d11.h>
#include <dxgi1_2.h>

#include "com_ref.h"
#include "renderer.h"

namespace {

using CreateFactoryFunction = HRESULT(WINAPI*)(REFIID riid, void** factory);
using D3D10CreateDeviceFunction = HRESULT(WINAPI*)(IDXGIAdapter* adapter, D3D10_DRIVER_TYPE driverType,
                                                   HMODULE software, UINT flags, UINT sdkVersion,
                                                   ID3D10Device** device);
using D3D10CreateDeviceAndSwapChainFunction = HRESULT(WINAPI*)(IDXGIAdapter* adapter, D3D10_DRIVER_TYPE driverType,
                                                               HMODULE software, UINT flags, UINT sdkVersion,
                                                               DXGI_SWAP_CHAIN_DESC* desc, IDXGISwapChain** swapChain,
                                                               ID3D10Device** device);

constexpr DXGI_FORMAT kFormat = DXGI_FORMAT_R8G8B8A8_UNORM;
constexpr int kResizedWidth = kClientWidth * 6 / 5;
constexpr int kResizedHeight = kClientHeight * 6 / 5;

// The box's pixels in kFormat: R, G, B, A bytes.
struct BoxPixels {
  UINT texels[Scene::kBoxSize * Scene::kBoxSize];
  BoxPixels() {
    const UINT orange = Scene::kBoxRed | Scene::kBoxGreen << 8 | Scene::kBoxBlue << 16 | 0xFFu << 24;
    for (UINT& texel : texels) texel = orange;
  }
};

D3D10_TEXTURE2D_DESC BoxDesc10() {
  D3D10_TEXTURE2D_DESC desc{};
  desc.Width = desc.Height = Scene::kBoxSize;
  desc.MipLevels = desc.ArraySize = 1;
  desc.Format = kFormat;
  desc.SampleDesc.Count = 1;
  desc.Usage = D3D10_USAGE_DEFAULT;
  desc.BindFlags = D3D10_BIND_SHADER_RESOURCE;
  return desc;
}

// One Direct3D 10 or 11 device, drawing into the swap chain it is given.
class ApiDevice {
 public:
  virtual ~ApiDevice() = default;
  // The device as the swap chain creation functions take it.
  virtual IUnknown* Unknown() = 0;
  // A render target on the chain's first buffer (and the box texture, once).
  virtual HRESULT MakeTargets(IDXGISwapChain* chain) = 0;
  // Lets go of every reference to the chain's buffers, as ResizeBuffers and Release need.
  virtual void ReleaseTargets() = 0;
  // Clears to the scene's background and copies the box in.
  virtual void Draw(const Scene& scene) = 0;
};

class D3D10Device : public ApiDevice {
 public:
  explicit D3D10Device(ID3D10Device* device) : device_(device) {}
  ~D3D10Device() override {
    ReleaseTargets();
    SafeRelease(box_);
    SafeRelease(device_);
  }
  IUnknown* Unknown() override { return device_; }
  HRESULT MakeTargets(IDXGISwapChain* chain) override {
    if (!box_) {
      static const BoxPixels pixels;
      const D3D10_TEXTURE2D_DESC desc = BoxDesc10();
      const D3D10_SUBRESOURCE_DATA data = {pixels.texels, Scene::kBoxSize * 4, 0};
      if (HRESULT hr = device_->CreateTexture2D(&desc, &data, &box_); FAILED(hr)) return hr;
    }
    if (HRESULT hr = chain->GetBuffer(0, __uuidof(ID3D10Texture2D), reinterpret_cast<void**>(&buffer_)); FAILED(hr)) {
      return hr;
    }
    return device_->CreateRenderTargetView(buffer_, nullptr, &target_);
  }
  void ReleaseTargets() override {
    if (device_) device_->ClearState();
    SafeRelease(target_);
    SafeRelease(buffer_);
    if (device_) device_->Flush();
  }
  void Draw(const Scene& scene) override {
    if (!target_) return;
    const float colour[4] = {scene.red / 255.0f, scene.green / 255.0f, scene.blue / 255.0f, 1.0f};
    device_->OMSetRenderTargets(1, &target_, nullptr);
    device_->ClearRenderTargetView(target_, colour);
    device_->CopySubresourceRegion(buffer_, 0, scene.boxLeft, Scene::kBoxTop, 0, box_, 0, nullptr);
  }

 private:
  ID3D10Device* device_;
  ID3D10Texture2D* box_ = nullptr;
  ID3D10Texture2D* buffer_ = nullptr;
  ID3D10RenderTargetView* target_ = nullptr;
};

class D3D11Device : public ApiDevice {
 public:
  D3D11Device(ID3D11Device* device, ID3D11DeviceContext* context) : device_(device), context_(context) {}
  ~D3D11Device() override {
    ReleaseTargets();
    SafeRelease(box_);
    SafeRelease(context_);
    SafeRelease(device_);
  }
  IUnknown* Unknown() override { return device_; }
  HRESULT MakeTargets(IDXGISwapChain* chain) override {
    if (!box_) {
      static const BoxPixels pixels;
      const D3D10_TEXTURE2D_DESC desc10 = BoxDesc10();
      D3D11_TEXTURE2D_DESC desc{};
      desc.Width = desc10.Width;
      desc.Height = desc10.Height;
      desc.MipLevels = desc.ArraySize = 1;
      desc.Format = kFormat;
      desc.SampleDesc.Count = 1;
      desc.Usage = D3D11_USAGE_DEFAULT;
      desc.BindFlags = D3D11_BIND_SHADER_RESOURCE;
      const D3D11_SUBRESOURCE_DATA data = {pixels.texels, Scene::kBoxSize * 4, 0};
      if (HRESULT hr = device_->CreateTexture2D(&desc, &data, &box_); FAILED(hr)) return hr;
    }
    if (HRESULT hr = chain->GetBuffer(0, __uuidof(ID3D11Texture2D), reinterpret_cast<void**>(&buffer_)); FAILED(hr)) {
      return hr;
    }
    return device_->CreateRenderTargetView(buffer_, nullptr, &target_);
  }
  void ReleaseTargets() override {
    if (context_) context_->ClearState();
    SafeRelease(target_);
    SafeRelease(buffer_);
    if (context_) context_->Flush();
  }
  void Draw(const Scene& scene) override {
    if (!target_) return;
    const float colour[4] = {scene.red / 255.0f, scene.green / 255.0f, scene.blue / 255.0f, 1.0f};
    context_->OMSetRenderTargets(1, &target_, nullptr);
    context_->ClearRenderTargetView(target_, colour);
    context_->CopySubresourceRegion(buffer_, 0, scene.boxLeft, Scene::kBoxTop, 0, box_, 0, nullptr);
  }

 private:
  ID3D11Device* device_;
  ID3D11DeviceContext* context_;
  ID3D11Texture2D* box_ = nullptr;
  ID3D11Texture2D* buffer_ = nullptr;
  ID3D11RenderTargetView* target_ = nullptr;
};

DXGI_SWAP_CHAIN_DESC ChainDesc(HWND window, int width, int height) {
  DXGI_SWAP_CHAIN_DESC desc{};
  desc.BufferDesc.Width = width;
  desc.BufferDesc.Height = height;
  desc.BufferDesc.Format = kFormat;
  desc.SampleDesc.Count = 1;
  desc.BufferUsage = DXGI_USAGE_RENDER_TARGET_OUTPUT;
  desc.BufferCount = 1;
  desc.OutputWindow = window;
  desc.Windowed = TRUE;
  desc.SwapEffect = DXGI_SWAP_EFFECT_DISCARD;
  return desc;
}

// What one window presents with.
struct Target {
  HWND window = nullptr;
  int width = kClientWidth, height = kClientHeight;
  IDXGIFactory* factory = nullptr;    // not owned; null on the chain path
  ApiDevice* device = nullptr;        // owned
  IDXGISwapChain* chain = nullptr;    // owned
  IDXGISwapChain1* chain1 = nullptr;  // the same object, on the hwnd path
};

class DxgiRenderer : public Renderer {
 public:
  DxgiRenderer(const DemoSettings& settings, bool d3d11) : settings_(settings), d3d11_(d3d11) {}

  ~DxgiRenderer() override {
    for (Target& target : targets_) {
      ReleaseChain(target);
      delete target.device;
    }
    SafeRelease(secondFactory_);
    SafeRelease(firstFactory_);
    if (d3dModule_) FreeLibrary(d3dModule_);
    if (dxgiModule_) FreeLibrary(dxgiModule_);
  }

  bool Create(const HWND* windows, int count) override {
    if (!LoadApi()) return false;
    if (settings_.dxgiPath != DxgiPath::kChain) {
      report_.createResult = CreateFactory(firstFactory_);
      if (SUCCEEDED(report_.createResult) && settings_.createTwice) {
        report_.createResult = CreateFactory(secondFactory_);
      }
      if (FAILED(report_.createResult)) return false;
    }
    for (int i = 0; i < count; ++i) {
      targets_[i].window = windows[i];
      targets_[i].factory = settings_.createTwice && i == count - 1 ? secondFactory_ : firstFactory_;
    }
    // A swap chain of no buffers: the creation function itself refuses it.
    if (settings_.failFirstDevice) {
      Target failing = targets_[0];
      failing.device = nullptr;
      report_.failedResult = CreateChain(failing, 0);
      ReleaseChain(failing);
      delete failing.device;
    }
    for (int i = 0; i < count; ++i) {
      report_.createResult = CreateChain(targets_[i], 1);
      if (FAILED(report_.createResult)) return false;
    }
    return true;
  }

  bool DrawAndPresent(int index, double timeMs, int frame) override {
    Target& target = targets_[index];
    if (frame == settings_.recreateAtFrame) Recreate(target);
    if (frame == settings_.resizeAtFrame) Resize(target);
    if (!target.chain) return false;
    target.device->Draw(ComputeScene(timeMs, index, target.width));
    if (target.chain1) {
      DXGI_PRESENT_PARAMETERS parameters{};
      return SUCCEEDED(target.chain1->Present1(0, 0, &parameters));
    }
    return SUCCEEDED(target.chain->Present(0, 0));
  }

 private:
  bool LoadApi() {
    d3dModule_ = LoadLibraryW(d3d11_ ? L"d3d11.dll" : L"d3d10.dll");
    if (d3d11_) {
      createDevice11_ = FindExport<PFN_D3D11_CREATE_DEVICE>(d3dModule_, "D3D11CreateDevice");
      createDeviceAndSwapChain11_ =
          FindExport<PFN_D3D11_CREATE_DEVICE_AND_SWAP_CHAIN>(d3dModule_, "D3D11CreateDeviceAndSwapChain");
    } else {
      createDevice10_ = FindExport<D3D10CreateDeviceFunction>(d3dModule_, "D3D10CreateDevice");
      createDeviceAndSwapChain10_ =
          FindExport<D3D10CreateDeviceAndSwapChainFunction>(d3dModule_, "D3D10CreateDeviceAndSwapChain");
    }
    const bool haveD3d =
        d3d11_ ? createDevice11_ && createDeviceAndSwapChain11_ : createDevice10_ && createDeviceAndSwapChain10_;
    if (!haveD3d) {
      report_.createResult = LastErrorResult();
      return false;
    }
    if (settings_.dxgiPath == DxgiPath::kChain) return true;
    dxgiModule_ = LoadLibraryW(L"dxgi.dll");
    const char* name = settings_.dxgiPath == DxgiPath::kFactory ? "CreateDXGIFactory" : "CreateDXGIFactory1";
    createFactory_ = FindExport<CreateFactoryFunction>(dxgiModule_, name);
    if (!createFactory_) {
      report_.createResult = LastErrorResult();
      return false;
    }
    return true;
  }

  HRESULT CreateFactory(IDXGIFactory*& factory) {
    // CreateDXGIFactory1 makes an IDXGIFactory1, which is an IDXGIFactory.
    const IID& iid = settings_.dxgiPath == DxgiPath::kFactory ? __uuidof(IDXGIFactory) : __uuidof(IDXGIFactory1);
    return createFactory_(iid, reinterpret_cast<void**>(&factory));
  }

  // A device on the factory's first adapter: DXGI wants a swap chain's
  // device to come from the factory that makes the swap chain.
  HRESULT CreateDevice(IDXGIFactory* factory, ApiDevice*& out) {
    IDXGIAdapter* adapter = nullptr;
    HRESULT hr = factory->EnumAdapters(0, &adapter);
    if (FAILED(hr)) return hr;
    if (d3d11_) {
      ID3D11Device* device = nullptr;
      ID3D11DeviceContext* context = nullptr;
      hr = createDevice11_(adapter, D3D_DRIVER_TYPE_UNKNOWN, nullptr, 0, nullptr, 0, D3D11_SDK_VERSION, &device,
                           nullptr, &context);
      if (SUCCEEDED(hr)) out = new D3D11Device(device, context);
    } else {
      ID3D10Device* device = nullptr;
      hr = createDevice10_(adapter, D3D10_DRIVER_TYPE_HARDWARE, nullptr, 0, D3D10_SDK_VERSION, &device);
      if (SUCCEEDED(hr)) out = new D3D10Device(device);
    }
    adapter->Release();
    return hr;
  }

  HRESULT CreateDeviceAndSwapChain(DXGI_SWAP_CHAIN_DESC& desc, ApiDevice*& out, IDXGISwapChain*& chain) {
    HRESULT hr;
    if (d3d11_) {
      ID3D11Device* device = nullptr;
      ID3D11DeviceContext* context = nullptr;
      hr = createDeviceAndSwapChain11_(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, nullptr, 0, D3D11_SDK_VERSION,
                                       &desc, &chain, &device, nullptr, &context);
      if (SUCCEEDED(hr)) out = new D3D11Device(device, context);
    } else {
      ID3D10Device* device = nullptr;
      hr = createDeviceAndSwapChain10_(nullptr, D3D10_DRIVER_TYPE_HARDWARE, nullptr, 0, D3D10_SDK_VERSION, &desc,
                                       &chain, &device);
      if (SUCCEEDED(hr)) out = new D3D10Device(device);
    }
    return hr;
  }

  // The target's swap chain (and, on the chain path or when it has none, its
  // device) through the chosen path; then its render target.
  HRESULT CreateChain(Target& target, UINT bufferCount) {
    DXGI_SWAP_CHAIN_DESC desc = ChainDesc(target.window, target.width, target.height);
    desc.BufferCount = bufferCount;
    HRESULT hr = S_OK;
    if (settings_.dxgiPath == DxgiPath::kChain) {
      hr = CreateDeviceAndSwapChain(desc, target.device, target.chain);
    } else {
      if (!target.device) hr = CreateDevice(target.factory, target.device);
      if (SUCCEEDED(hr) && settings_.dxgiPath == DxgiPath::kHwnd) {
        hr = CreateChainForHwnd(target, desc);
      } else if (SUCCEEDED(hr)) {
        hr = target.factory->CreateSwapChain(target.device->Unknown(), &desc, &target.chain);
      }
    }
    if (FAILED(hr)) {
      target.chain = nullptr;
      return hr;
    }
    return target.device->MakeTargets(target.chain);
  }

  // IDXGIFactory2 comes with Windows 8 (and 7's platform update); without it this path fails.
  HRESULT CreateChainForHwnd(Target& target, const DXGI_SWAP_CHAIN_DESC& desc) {
    IDXGIFactory2* factory2 = nullptr;
    HRESULT hr = target.factory->QueryInterface(__uuidof(IDXGIFactory2), reinterpret_cast<void**>(&factory2));
    if (FAILED(hr)) return hr;
    DXGI_SWAP_CHAIN_DESC1 desc1{};
    desc1.Width = desc.BufferDesc.Width;
    desc1.Height = desc.BufferDesc.Height;
    desc1.Format = desc.BufferDesc.Format;
    desc1.SampleDesc = desc.SampleDesc;
    desc1.BufferUsage = desc.BufferUsage;
    desc1.BufferCount = desc.BufferCount;
    desc1.Scaling = DXGI_SCALING_STRETCH;
    desc1.SwapEffect = desc.SwapEffect;
    hr = factory2->CreateSwapChainForHwnd(target.device->Unknown(), target.window, &desc1, nullptr, nullptr,
                                          &target.chain1);
    factory2->Release();
    if (SUCCEEDED(hr)) target.chain = target.chain1;
    return hr;
  }

  void ReleaseChain(Target& target) {
    if (target.device) target.device->ReleaseTargets();
    SafeRelease(target.chain);
    target.chain1 = nullptr;
  }

  void Resize(Target& target) {
    ResizeClientArea(target.window, kResizedWidth, kResizedHeight);
    if (!target.chain) return;
    target.device->ReleaseTargets();
    const HRESULT hr = target.chain->ResizeBuffers(0, kResizedWidth, kResizedHeight, DXGI_FORMAT_UNKNOWN, 0);
    if (SUCCEEDED(hr)) {
      target.width = kResizedWidth;
      target.height = kResizedHeight;
    }
    if (SUCCEEDED(hr) && SUCCEEDED(target.device->MakeTargets(target.chain))) {
      ++report_.resizesDone;
    } else {
      ++report_.changeFailures;
    }
  }

  // The chain path makes device and swap chain together, so both are made again.
  void Recreate(Target& target) {
    ReleaseChain(target);
    if (settings_.dxgiPath == DxgiPath::kChain) {
      delete target.device;
      target.device = nullptr;
    }
    if (SUCCEEDED(CreateChain(target, 1))) {
      ++report_.recreatesDone;
    } else {
      ++report_.changeFailures;
      ReleaseChain(target);
    }
  }

  const DemoSettings settings_;
  const bool d3d11_;
  HMODULE d3dModule_ = nullptr;
  HMODULE dxgiModule_ = nullptr;
  D3D10CreateDeviceFunction createDevice10_ = nullptr;
  D3D10CreateDeviceAndSwapChainFunction createDeviceAndSwapChain10_ = nullptr;
  PFN_D3D11_CREATE_DEVICE createDevice11_ = nullptr;
  PFN_D3D11_CREATE_DEVICE_AND_SWAP_CHAIN createDeviceAndSwapChain11_ = nullptr;
  CreateFactoryFunction createFactory_ = nullptr;
  IDXGIFactory* firstFactory_ = nullptr;
  IDXGIFactory* secondFactory_ = nullptr;
  Target targets_[kMaxDevices];
};

}  // namespace

std::unique_ptr<Renderer> MakeD3D10Renderer(const DemoSettings& settings) {
  return std::make_unique<DxgiRenderer>(settings, false);
}

std::unique_ptr<Renderer> MakeD3D11Renderer(const DemoSettings& settings) {
  return std::make_unique<DxgiRenderer>(settings, true);
}
