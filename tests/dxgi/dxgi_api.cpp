#include "dxgi_api.h"

#include "com_ref.h"

namespace {

template <typename Function>
void Find(HMODULE module, const char* name, Function& function) {
  function = module ? reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, name))) : nullptr;
}

LRESULT CALLBACK PlainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcW(window, message, wParam, lParam);
}

// A Direct3D 11 device on the factory's first adapter.
HRESULT DeviceOnFactory(const DxgiApi& api, IDXGIFactory* factory, ID3D11Device*& device) {
  IDXGIAdapter* adapter = nullptr;
  HRESULT hr = factory->EnumAdapters(0, &adapter);
  if (FAILED(hr)) return hr;
  hr = api.d3d11CreateDevice(adapter, D3D_DRIVER_TYPE_UNKNOWN, nullptr, 0, nullptr, 0, D3D11_SDK_VERSION, &device,
                             nullptr, nullptr);
  adapter->Release();
  return hr;
}

}  // namespace

DxgiApi::DxgiApi() {
  dxgi = LoadLibraryW(L"dxgi.dll");
  d3d10 = LoadLibraryW(L"d3d10.dll");
  d3d10_1 = LoadLibraryW(L"d3d10_1.dll");
  d3d11 = LoadLibraryW(L"d3d11.dll");
  Find(dxgi, "CreateDXGIFactory", createFactory);
  Find(dxgi, "CreateDXGIFactory1", createFactory1);
  Find(dxgi, "CreateDXGIFactory2", createFactory2);
  Find(d3d10, "D3D10CreateDevice", d3d10CreateDevice);
  Find(d3d10, "D3D10CreateDeviceAndSwapChain", d3d10CreateDeviceAndSwapChain);
  Find(d3d10_1, "D3D10CreateDevice1", d3d10CreateDevice1);
  Find(d3d10_1, "D3D10CreateDeviceAndSwapChain1", d3d10CreateDeviceAndSwapChain1);
  Find(d3d11, "D3D11CreateDevice", d3d11CreateDevice);
  Find(d3d11, "D3D11CreateDeviceAndSwapChain", d3d11CreateDeviceAndSwapChain);
}

DxgiApi::~DxgiApi() {
  for (HMODULE module : {d3d11, d3d10_1, d3d10, dxgi}) {
    if (module) FreeLibrary(module);
  }
}

bool DxgiApi::ok() const {
  return createFactory && createFactory1 && createFactory2 && d3d10CreateDevice && d3d10CreateDeviceAndSwapChain &&
         d3d10CreateDevice1 && d3d10CreateDeviceAndSwapChain1 && d3d11CreateDevice && d3d11CreateDeviceAndSwapChain;
}

MadeChain::~MadeChain() {
  SafeRelease(chain);
  SafeRelease(device);
}

DXGI_SWAP_CHAIN_DESC WindowedChainDesc(HWND window, UINT buffers) {
  DXGI_SWAP_CHAIN_DESC desc{};
  desc.BufferDesc.Width = 200;
  desc.BufferDesc.Height = 150;
  desc.BufferDesc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
  desc.SampleDesc.Count = 1;
  desc.BufferUsage = DXGI_USAGE_RENDER_TARGET_OUTPUT;
  desc.BufferCount = buffers;
  desc.OutputWindow = window;
  desc.Windowed = TRUE;
  desc.SwapEffect = DXGI_SWAP_EFFECT_DISCARD;
  return desc;
}

DXGI_SWAP_CHAIN_DESC1 WindowedChainDesc1(UINT buffers) {
  DXGI_SWAP_CHAIN_DESC1 desc{};
  desc.Width = 200;
  desc.Height = 150;
  desc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
  desc.SampleDesc.Count = 1;
  desc.BufferUsage = DXGI_USAGE_RENDER_TARGET_OUTPUT;
  desc.BufferCount = buffers;
  desc.Scaling = DXGI_SCALING_STRETCH;
  desc.SwapEffect = DXGI_SWAP_EFFECT_DISCARD;
  return desc;
}

HRESULT MakeChain(const DxgiApi& api, ChainPath path, HWND window, MadeChain& made) {
  DXGI_SWAP_CHAIN_DESC desc = WindowedChainDesc(window);
  switch (path) {
    case ChainPath::kD3D10DeviceAndSwapChain:
      return api.d3d10CreateDeviceAndSwapChain(nullptr, D3D10_DRIVER_TYPE_HARDWARE, nullptr, 0, D3D10_SDK_VERSION,
                                               &desc, &made.chain, reinterpret_cast<ID3D10Device**>(&made.device));
    case ChainPath::kD3D10_1DeviceAndSwapChain:
      return api.d3d10CreateDeviceAndSwapChain1(nullptr, D3D10_DRIVER_TYPE_HARDWARE, nullptr, 0,
                                                D3D10_FEATURE_LEVEL_10_0, D3D10_1_SDK_VERSION, &desc, &made.chain,
                                                reinterpret_cast<ID3D10Device1**>(&made.device));
    case ChainPath::kD3D11DeviceAndSwapChain:
      return api.d3d11CreateDeviceAndSwapChain(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, nullptr, 0,
                                               D3D11_SDK_VERSION, &desc, &made.chain,
                                               reinterpret_cast<ID3D11Device**>(&made.device), nullptr, nullptr);
    case ChainPath::kFactoryCreateSwapChain: {
      IDXGIFactory* factory = nullptr;
      HRESULT hr = api.createFactory(__uuidof(IDXGIFactory), reinterpret_cast<void**>(&factory));
      if (FAILED(hr)) return hr;
      ID3D11Device* device = nullptr;
      hr = DeviceOnFactory(api, factory, device);
      made.device = device;
      if (SUCCEEDED(hr)) hr = factory->CreateSwapChain(device, &desc, &made.chain);
      factory->Release();
      return hr;
    }
    case ChainPath::kDeviceFactoryCreateSwapChain: {
      ID3D11Device* device = nullptr;
      HRESULT hr = api.d3d11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, nullptr, 0, D3D11_SDK_VERSION,
                                         &device, nullptr, nullptr);
      if (FAILED(hr)) return hr;
      made.device = device;
      IDXGIDevice* dxgiDevice = nullptr;
      IDXGIAdapter* adapter = nullptr;
      IDXGIFactory* factory = nullptr;
      hr = device->QueryInterface(__uuidof(IDXGIDevice), reinterpret_cast<void**>(&dxgiDevice));
      if (SUCCEEDED(hr)) hr = dxgiDevice->GetAdapter(&adapter);
      if (SUCCEEDED(hr)) hr = adapter->GetParent(__uuidof(IDXGIFactory), reinterpret_cast<void**>(&factory));
      if (SUCCEEDED(hr)) hr = factory->CreateSwapChain(device, &desc, &made.chain);
      SafeRelease(factory);
      SafeRelease(adapter);
      SafeRelease(dxgiDevice);
      return hr;
    }
    case ChainPath::kFactory2ForHwnd: {
      IDXGIFactory2* factory = nullptr;
      HRESULT hr = api.createFactory2(0, __uuidof(IDXGIFactory2), reinterpret_cast<void**>(&factory));
      if (FAILED(hr)) return hr;
      ID3D11Device* device = nullptr;
      hr = DeviceOnFactory(api, factory, device);
      made.device = device;
      const DXGI_SWAP_CHAIN_DESC1 desc1 = WindowedChainDesc1();
      IDXGISwapChain1* chain1 = nullptr;
      if (SUCCEEDED(hr)) hr = factory->CreateSwapChainForHwnd(device, window, &desc1, nullptr, nullptr, &chain1);
      made.chain = chain1;
      factory->Release();
      return hr;
    }
  }
  return E_NOTIMPL;
}

HWND MakeTestWindow() {
  WNDCLASSW windowClass{};
  windowClass.lpfnWndProc = PlainWindowProc;
  windowClass.hInstance = GetModuleHandleW(nullptr);
  windowClass.lpszClassName = L"DxgiTestWindow";
  RegisterClassW(&windowClass);
  return CreateWindowExW(0, L"DxgiTestWindow", L"dxgi test", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 220, 190, nullptr,
                         nullptr, GetModuleHandleW(nullptr), nullptr);
}
