// The DXGI and Direct3D 10/11 entry points as a game finds them (modules
// loaded at run time, exports by name), and swap chains made each way.
#pragma once

#include <windows.h>
#include <d3d10_1.h>
#include <d3d11.h>
#include <dxgi1_3.h>

#include <string>

struct DxgiApi {
  // Loads the four modules; ok() false when any export is missing.
  DxgiApi();
  ~DxgiApi();
  DxgiApi(const DxgiApi&) = delete;
  DxgiApi& operator=(const DxgiApi&) = delete;
  bool ok() const;

  HMODULE dxgi = nullptr, d3d10 = nullptr, d3d10_1 = nullptr, d3d11 = nullptr;
  HRESULT(WINAPI* createFactory)(REFIID, void**) = nullptr;
  HRESULT(WINAPI* createFactory1)(REFIID, void**) = nullptr;
  HRESULT(WINAPI* createFactory2)(UINT, REFIID, void**) = nullptr;
  HRESULT(WINAPI* d3d10CreateDevice)(IDXGIAdapter*, D3D10_DRIVER_TYPE, HMODULE, UINT, UINT, ID3D10Device**) = nullptr;
  HRESULT(WINAPI* d3d10CreateDeviceAndSwapChain)
  (IDXGIAdapter*, D3D10_DRIVER_TYPE, HMODULE, UINT, UINT, DXGI_SWAP_CHAIN_DESC*, IDXGISwapChain**,
   ID3D10Device**) = nullptr;
  HRESULT(WINAPI* d3d10CreateDevice1)
  (IDXGIAdapter*, D3D10_DRIVER_TYPE, HMODULE, UINT, D3D10_FEATURE_LEVEL1, UINT, ID3D10Device1**) = nullptr;
  HRESULT(WINAPI* d3d10CreateDeviceAndSwapChain1)
  (IDXGIAdapter*, D3D10_DRIVER_TYPE, HMODULE, UINT, D3D10_FEATURE_LEVEL1, UINT, DXGI_SWAP_CHAIN_DESC*, IDXGISwapChain**,
   ID3D10Device1**) = nullptr;
  PFN_D3D11_CREATE_DEVICE d3d11CreateDevice = nullptr;
  PFN_D3D11_CREATE_DEVICE_AND_SWAP_CHAIN d3d11CreateDeviceAndSwapChain = nullptr;
};

// The ways a game comes to a swap chain.
enum class ChainPath {
  kD3D10DeviceAndSwapChain,
  kD3D10_1DeviceAndSwapChain,
  kD3D11DeviceAndSwapChain,
  kFactoryCreateSwapChain,        // CreateDXGIFactory, a device on its adapter
  kDeviceFactoryCreateSwapChain,  // D3D11CreateDevice, then its adapter's factory
  kFactory2ForHwnd,               // CreateDXGIFactory2, CreateSwapChainForHwnd
};

// A device and its swap chain, released together.
struct MadeChain {
  IUnknown* device = nullptr;
  IDXGISwapChain* chain = nullptr;
  ~MadeChain();
};

// A windowed swap chain description for window (buffers: 1 unless told).
DXGI_SWAP_CHAIN_DESC WindowedChainDesc(HWND window, UINT buffers = 1);
DXGI_SWAP_CHAIN_DESC1 WindowedChainDesc1(UINT buffers = 1);
// Makes a device and swap chain on window along path; the failing HRESULT otherwise.
HRESULT MakeChain(const DxgiApi& api, ChainPath path, HWND window, MadeChain& made);
// A visible test window of its own class.
HWND MakeTestWindow();
