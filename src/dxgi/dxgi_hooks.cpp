// Direct3D 10, 10.1 and 11 all present through DXGI swap chains: every way to
// a swap chain (the device-and-swap-chain functions, the devices' factories,
// the factories' swap chain methods) leads to hooks on the functions behind
// Present and Present1, and each presented frame runs the pacing step once.
#include <windows.h>
#include <d3d10_1.h>
#include <d3d11.h>
#include <dxgi1_3.h>

#include <utility>

#include "api_hooks.h"
#include "com_ref.h"
#include "dxgi_frame_text.h"
#include "dxgi_slots.h"
#include "hook_library.h"
#include "hook_registry.h"
#include "present_nesting.h"

namespace {

using CreateFactoryFn = HRESULT(WINAPI*)(REFIID riid, void** factory);
using CreateFactory2Fn = HRESULT(WINAPI*)(UINT flags, REFIID riid, void** factory);
using D3D10CreateDeviceFn = HRESULT(WINAPI*)(IDXGIAdapter* adapter, D3D10_DRIVER_TYPE driverType, HMODULE software,
                                             UINT flags, UINT sdkVersion, ID3D10Device** device);
using D3D10CreateDeviceAndSwapChainFn = HRESULT(WINAPI*)(IDXGIAdapter* adapter, D3D10_DRIVER_TYPE driverType,
                                                         HMODULE software, UINT flags, UINT sdkVersion,
                                                         DXGI_SWAP_CHAIN_DESC* desc, IDXGISwapChain** swapChain,
                                                         ID3D10Device** device);
using D3D10CreateDevice1Fn = HRESULT(WINAPI*)(IDXGIAdapter* adapter, D3D10_DRIVER_TYPE driverType, HMODULE software,
                                              UINT flags, D3D10_FEATURE_LEVEL1 level, UINT sdkVersion,
                                              ID3D10Device1** device);
using D3D10CreateDeviceAndSwapChain1Fn = HRESULT(WINAPI*)(IDXGIAdapter* adapter, D3D10_DRIVER_TYPE driverType,
                                                          HMODULE software, UINT flags, D3D10_FEATURE_LEVEL1 level,
                                                          UINT sdkVersion, DXGI_SWAP_CHAIN_DESC* desc,
                                                          IDXGISwapChain** swapChain, ID3D10Device1** device);
using D3D11CreateDeviceFn = HRESULT(WINAPI*)(IDXGIAdapter* adapter, D3D_DRIVER_TYPE driverType, HMODULE software,
                                             UINT flags, const D3D_FEATURE_LEVEL* levels, UINT levelCount,
                                             UINT sdkVersion, ID3D11Device** device, D3D_FEATURE_LEVEL* level,
                                             ID3D11DeviceContext** context);
using D3D11CreateDeviceAndSwapChainFn = HRESULT(WINAPI*)(IDXGIAdapter* adapter, D3D_DRIVER_TYPE driverType,
                                                         HMODULE software, UINT flags, const D3D_FEATURE_LEVEL* levels,
                                                         UINT levelCount, UINT sdkVersion,
                                                         const DXGI_SWAP_CHAIN_DESC* desc, IDXGISwapChain** swapChain,
                                                         ID3D11Device** device, D3D_FEATURE_LEVEL* level,
                                                         ID3D11DeviceContext** context);
using CreateSwapChainFn = HRESULT(WINAPI*)(IDXGIFactory* self, IUnknown* device, DXGI_SWAP_CHAIN_DESC* desc,
                                           IDXGISwapChain** swapChain);
using CreateSwapChainForHwndFn = HRESULT(WINAPI*)(IDXGIFactory2* self, IUnknown* device, HWND window,
                                                  const DXGI_SWAP_CHAIN_DESC1* desc,
                                                  const DXGI_SWAP_CHAIN_FULLSCREEN_DESC* fullscreenDesc,
                                                  IDXGIOutput* restrictToOutput, IDXGISwapChain1** swapChain);
using CreateSwapChainForCoreWindowFn = HRESULT(WINAPI*)(IDXGIFactory2* self, IUnknown* device, IUnknown* window,
                                                        const DXGI_SWAP_CHAIN_DESC1* desc,
                                                        IDXGIOutput* restrictToOutput, IDXGISwapChain1** swapChain);
using CreateSwapChainForCompositionFn = HRESULT(WINAPI*)(IDXGIFactory2* self, IUnknown* device,
                                                         const DXGI_SWAP_CHAIN_DESC1* desc,
                                                         IDXGIOutput* restrictToOutput, IDXGISwapChain1** swapChain);
using PresentFn = HRESULT(WINAPI*)(IDXGISwapChain* self, UINT syncInterval, UINT flags);
using Present1Fn = HRESULT(WINAPI*)(IDXGISwapChain1* self, UINT syncInterval, UINT flags,
                                    const DXGI_PRESENT_PARAMETERS* parameters);

// Classes of one interface that the system may implement apart (each its own
// function behind a slot); one class is what wine and usual systems have.
constexpr size_t kClasses = 3;

// Per process, not shared. Exports are placed at load; the methods when
// the first object that offers them comes back from a creation call.
Stage<CreateFactoryFn> createFactory, createFactory1;
Stage<CreateFactory2Fn> createFactory2;
Stage<D3D10CreateDeviceFn> d3d10CreateDevice;
Stage<D3D10CreateDeviceAndSwapChainFn> d3d10CreateDeviceAndSwapChain;
Stage<D3D10CreateDevice1Fn> d3d10CreateDevice1;
Stage<D3D10CreateDeviceAndSwapChain1Fn> d3d10CreateDeviceAndSwapChain1;
Stage<D3D11CreateDeviceFn> d3d11CreateDevice;
Stage<D3D11CreateDeviceAndSwapChainFn> d3d11CreateDeviceAndSwapChain;
StageTable<CreateSwapChainFn, kClasses> createSwapChain;
StageTable<CreateSwapChainForHwndFn, kClasses> createSwapChainForHwnd;
StageTable<CreateSwapChainForCoreWindowFn, kClasses> createSwapChainForCoreWindow;
StageTable<CreateSwapChainForCompositionFn, kClasses> createSwapChainForComposition;
StageTable<PresentFn, kClasses> present;
StageTable<Present1Fn, kClasses> present1;

// A present with DXGI_PRESENT_TEST only asks whether presenting would be
// occluded: no frame is shown, so none is paced. Every other present is a
// frame, whatever it returned (occluded, device removed).
bool PresentsAFrame(UINT flags) { return (flags & DXGI_PRESENT_TEST) == 0; }

// A swap chain's output window (a chain made for a core window or for
// composition has none).
HWND ChainWindow(void* target) {
  auto* chain = static_cast<IDXGISwapChain*>(target);
  DXGI_SWAP_CHAIN_DESC desc{};
  if (SUCCEEDED(chain->GetDesc(&desc)) && desc.OutputWindow) return desc.OutputWindow;
  HWND window = nullptr;
  ComRef<IDXGISwapChain1> chain1;
  if (SUCCEEDED(chain->QueryInterface(__uuidof(IDXGISwapChain1), chain1.outVoid())) && chain1) {
    if (FAILED(chain1->GetHwnd(&window))) window = nullptr;
  }
  return window;
}

// Before a frame's present: its window, and the counter drawn into it when
// due (when not, GDI draws it after the present).
struct FrameStart {
  HWND window = nullptr;
  bool drawn = false;
};

FrameStart StartFrame(IDXGISwapChain* chain) {
  FrameStart start;
  start.window = presentWindows.Find(chain, nullptr, ChainWindow);
  const CounterText text = TextForFrame();
  if (text.count == 0) return start;
  const FrameText12 drawn12 = DrawDxgiFrameText12(chain, start.window, text);
  start.drawn = drawn12 == FrameText12::kDrawn ||
                (drawn12 == FrameText12::kNotD3D12 && DrawDxgiFrameText(chain, start.window, text));
  return start;
}

template <size_t I>
HRESULT WINAPI HookedPresent(IDXGISwapChain* self, UINT syncInterval, UINT flags) {
  const PresentNesting nesting;
  const bool frame = nesting.Outermost() && PresentsAFrame(flags);
  const FrameStart start = frame ? StartFrame(self) : FrameStart{};
  const HRESULT result = present.stages[I].Real()(self, syncInterval, flags);
  if (frame) DxgiFramePresented(self, start.drawn, result);
  if (frame) PresentedFrame(start.window, start.drawn);
  return result;
}

template <size_t I>
HRESULT WINAPI HookedPresent1(IDXGISwapChain1* self, UINT syncInterval, UINT flags,
                              const DXGI_PRESENT_PARAMETERS* parameters) {
  const PresentNesting nesting;
  const bool frame = nesting.Outermost() && PresentsAFrame(flags);
  const FrameStart start = frame ? StartFrame(self) : FrameStart{};
  const HRESULT result = present1.stages[I].Real()(self, syncInterval, flags, parameters);
  if (frame) DxgiFramePresented(self, start.drawn, result);
  if (frame) PresentedFrame(start.window, start.drawn);
  return result;
}

// A swap chain came back: hook the functions behind its Present and, when it
// is an IDXGISwapChain1, Present1.
void ReachSwapChain(IDXGISwapChain* chain, IUnknown* prepared12 = nullptr) {
  if (!chain) {
    if (prepared12) prepared12->Release();
    return;
  }
  AttachDxgiFrameText12(chain, prepared12);
  // A new chain may sit where a released one, presenting elsewhere, was.
  presentWindows.Remember(chain, ChainWindow(chain));
  void* const presentFunction = SlotFunction<void*>(chain, dxgi_slots::kSwapChainPresent);
  void* present1Function = nullptr;
  ComRef<IDXGISwapChain1> chain1;
  if (SUCCEEDED(chain->QueryInterface(__uuidof(IDXGISwapChain1), chain1.outVoid())) && chain1) {
    present1Function = SlotFunction<void*>(chain1.get(), dxgi_slots::kSwapChain1Present1);
  }

  // Without the nesting guard a frame could be paced twice; left unpaced instead.
  if (!PresentNesting::Ready()) return;
  PlaceInTable(present, presentFunction);
  PlaceInTable(present1, present1Function);
}

// A factory (any IDXGIFactory version) came back: hook its swap chain creation.
void ReachFactory(IUnknown* object) {
  if (!object) return;
  void* createFunction = nullptr;
  void* forHwnd = nullptr;
  void* forCoreWindow = nullptr;
  void* forComposition = nullptr;
  {
    ComRef<IDXGIFactory> factory;
    if (SUCCEEDED(object->QueryInterface(__uuidof(IDXGIFactory), factory.outVoid())) && factory) {
      createFunction = SlotFunction<void*>(factory.get(), dxgi_slots::kFactoryCreateSwapChain);
    }
    ComRef<IDXGIFactory2> factory2;
    if (SUCCEEDED(object->QueryInterface(__uuidof(IDXGIFactory2), factory2.outVoid())) && factory2) {
      forHwnd = SlotFunction<void*>(factory2.get(), dxgi_slots::kFactory2CreateSwapChainForHwnd);
      forCoreWindow = SlotFunction<void*>(factory2.get(), dxgi_slots::kFactory2CreateSwapChainForCoreWindow);
      forComposition = SlotFunction<void*>(factory2.get(), dxgi_slots::kFactory2CreateSwapChainForComposition);
    }
  }

  PlaceInTable(createSwapChain, createFunction);
  PlaceInTable(createSwapChainForHwnd, forHwnd);
  PlaceInTable(createSwapChainForCoreWindow, forCoreWindow);
  PlaceInTable(createSwapChainForComposition, forComposition);
}

// A device came back: games commonly make their swap chain on the factory of
// the device's adapter rather than one they created.
void ReachDevice(IUnknown* device) {
  if (!device) return;
  ComRef<IDXGIDevice> dxgiDevice;
  ComRef<IDXGIAdapter> adapter;
  ComRef<IDXGIFactory> factory;
  if (SUCCEEDED(device->QueryInterface(__uuidof(IDXGIDevice), dxgiDevice.outVoid())) && dxgiDevice &&
      SUCCEEDED(dxgiDevice->GetAdapter(adapter.out())) && adapter &&
      SUCCEEDED(adapter->GetParent(__uuidof(IDXGIFactory), factory.outVoid()))) {
    ReachFactory(factory.get());
  }
}

// Out-pointers are read only after success, and only when the caller gave them.
template <typename Interface>
Interface* Returned(HRESULT result, Interface** out) {
  return SUCCEEDED(result) && out ? *out : nullptr;
}

template <size_t I>
HRESULT WINAPI HookedCreateSwapChain(IDXGIFactory* self, IUnknown* device, DXGI_SWAP_CHAIN_DESC* desc,
                                     IDXGISwapChain** swapChain) {
  IUnknown* const prepared12 = PrepareDxgiFrameText12(device);
  const HRESULT result = createSwapChain.stages[I].Real()(self, device, desc, swapChain);
  ReachSwapChain(Returned(result, swapChain), prepared12);
  return result;
}

template <size_t I>
HRESULT WINAPI HookedCreateSwapChainForHwnd(IDXGIFactory2* self, IUnknown* device, HWND window,
                                            const DXGI_SWAP_CHAIN_DESC1* desc,
                                            const DXGI_SWAP_CHAIN_FULLSCREEN_DESC* fullscreenDesc,
                                            IDXGIOutput* restrictToOutput, IDXGISwapChain1** swapChain) {
  IUnknown* const prepared12 = PrepareDxgiFrameText12(device);
  const HRESULT result =
      createSwapChainForHwnd.stages[I].Real()(self, device, window, desc, fullscreenDesc, restrictToOutput, swapChain);
  ReachSwapChain(Returned(result, swapChain), prepared12);
  return result;
}

template <size_t I>
HRESULT WINAPI HookedCreateSwapChainForCoreWindow(IDXGIFactory2* self, IUnknown* device, IUnknown* window,
                                                  const DXGI_SWAP_CHAIN_DESC1* desc, IDXGIOutput* restrictToOutput,
                                                  IDXGISwapChain1** swapChain) {
  IUnknown* const prepared12 = PrepareDxgiFrameText12(device);
  const HRESULT result =
      createSwapChainForCoreWindow.stages[I].Real()(self, device, window, desc, restrictToOutput, swapChain);
  ReachSwapChain(Returned(result, swapChain), prepared12);
  return result;
}

template <size_t I>
HRESULT WINAPI HookedCreateSwapChainForComposition(IDXGIFactory2* self, IUnknown* device,
                                                   const DXGI_SWAP_CHAIN_DESC1* desc, IDXGIOutput* restrictToOutput,
                                                   IDXGISwapChain1** swapChain) {
  IUnknown* const prepared12 = PrepareDxgiFrameText12(device);
  const HRESULT result =
      createSwapChainForComposition.stages[I].Real()(self, device, desc, restrictToOutput, swapChain);
  ReachSwapChain(Returned(result, swapChain), prepared12);
  return result;
}

// Every IID a factory is asked for names an interface built on IUnknown.
HRESULT WINAPI HookedCreateDXGIFactory(REFIID riid, void** factory) {
  const HRESULT result = createFactory.Real()(riid, factory);
  ReachFactory(Returned(result, reinterpret_cast<IUnknown**>(factory)));
  return result;
}

HRESULT WINAPI HookedCreateDXGIFactory1(REFIID riid, void** factory) {
  const HRESULT result = createFactory1.Real()(riid, factory);
  ReachFactory(Returned(result, reinterpret_cast<IUnknown**>(factory)));
  return result;
}

HRESULT WINAPI HookedCreateDXGIFactory2(UINT flags, REFIID riid, void** factory) {
  const HRESULT result = createFactory2.Real()(flags, riid, factory);
  ReachFactory(Returned(result, reinterpret_cast<IUnknown**>(factory)));
  return result;
}

HRESULT WINAPI HookedD3D10CreateDevice(IDXGIAdapter* adapter, D3D10_DRIVER_TYPE driverType, HMODULE software,
                                       UINT flags, UINT sdkVersion, ID3D10Device** device) {
  const HRESULT result = d3d10CreateDevice.Real()(adapter, driverType, software, flags, sdkVersion, device);
  MarkD3D10Device(Returned(result, device));
  ReachDevice(Returned(result, device));
  return result;
}

HRESULT WINAPI HookedD3D10CreateDeviceAndSwapChain(IDXGIAdapter* adapter, D3D10_DRIVER_TYPE driverType,
                                                   HMODULE software, UINT flags, UINT sdkVersion,
                                                   DXGI_SWAP_CHAIN_DESC* desc, IDXGISwapChain** swapChain,
                                                   ID3D10Device** device) {
  const HRESULT result =
      d3d10CreateDeviceAndSwapChain.Real()(adapter, driverType, software, flags, sdkVersion, desc, swapChain, device);
  MarkD3D10Device(Returned(result, device));
  ReachSwapChain(Returned(result, swapChain));
  ReachDevice(Returned(result, device));
  return result;
}

HRESULT WINAPI HookedD3D10CreateDevice1(IDXGIAdapter* adapter, D3D10_DRIVER_TYPE driverType, HMODULE software,
                                        UINT flags, D3D10_FEATURE_LEVEL1 level, UINT sdkVersion,
                                        ID3D10Device1** device) {
  const HRESULT result = d3d10CreateDevice1.Real()(adapter, driverType, software, flags, level, sdkVersion, device);
  MarkD3D10Device(Returned(result, device));
  ReachDevice(Returned(result, device));
  return result;
}

HRESULT WINAPI HookedD3D10CreateDeviceAndSwapChain1(IDXGIAdapter* adapter, D3D10_DRIVER_TYPE driverType,
                                                    HMODULE software, UINT flags, D3D10_FEATURE_LEVEL1 level,
                                                    UINT sdkVersion, DXGI_SWAP_CHAIN_DESC* desc,
                                                    IDXGISwapChain** swapChain, ID3D10Device1** device) {
  const HRESULT result = d3d10CreateDeviceAndSwapChain1.Real()(adapter, driverType, software, flags, level, sdkVersion,
                                                               desc, swapChain, device);
  MarkD3D10Device(Returned(result, device));
  ReachSwapChain(Returned(result, swapChain));
  ReachDevice(Returned(result, device));
  return result;
}

HRESULT WINAPI HookedD3D11CreateDevice(IDXGIAdapter* adapter, D3D_DRIVER_TYPE driverType, HMODULE software, UINT flags,
                                       const D3D_FEATURE_LEVEL* levels, UINT levelCount, UINT sdkVersion,
                                       ID3D11Device** device, D3D_FEATURE_LEVEL* level, ID3D11DeviceContext** context) {
  const HRESULT result = d3d11CreateDevice.Real()(adapter, driverType, software, flags, levels, levelCount, sdkVersion,
                                                  device, level, context);
  ReachDevice(Returned(result, device));
  return result;
}

HRESULT WINAPI HookedD3D11CreateDeviceAndSwapChain(IDXGIAdapter* adapter, D3D_DRIVER_TYPE driverType, HMODULE software,
                                                   UINT flags, const D3D_FEATURE_LEVEL* levels, UINT levelCount,
                                                   UINT sdkVersion, const DXGI_SWAP_CHAIN_DESC* desc,
                                                   IDXGISwapChain** swapChain, ID3D11Device** device,
                                                   D3D_FEATURE_LEVEL* level, ID3D11DeviceContext** context) {
  const HRESULT result = d3d11CreateDeviceAndSwapChain.Real()(adapter, driverType, software, flags, levels, levelCount,
                                                              sdkVersion, desc, swapChain, device, level, context);
  ReachSwapChain(Returned(result, swapChain));
  ReachDevice(Returned(result, device));
  return result;
}

template <typename Fn, size_t N, template <size_t> class Hooks, size_t... I>
void FillHooks(StageTable<Fn, N>& table, std::index_sequence<I...>) {
  ((table.hooks[I] = Hooks<I>::kFunction), ...);
}

// The hook functions of each table, one per class slot.
template <size_t I>
struct PresentHooks {
  static constexpr PresentFn kFunction = &HookedPresent<I>;
};
template <size_t I>
struct Present1Hooks {
  static constexpr Present1Fn kFunction = &HookedPresent1<I>;
};
template <size_t I>
struct CreateSwapChainHooks {
  static constexpr CreateSwapChainFn kFunction = &HookedCreateSwapChain<I>;
};
template <size_t I>
struct ForHwndHooks {
  static constexpr CreateSwapChainForHwndFn kFunction = &HookedCreateSwapChainForHwnd<I>;
};
template <size_t I>
struct ForCoreWindowHooks {
  static constexpr CreateSwapChainForCoreWindowFn kFunction = &HookedCreateSwapChainForCoreWindow<I>;
};
template <size_t I>
struct ForCompositionHooks {
  static constexpr CreateSwapChainForCompositionFn kFunction = &HookedCreateSwapChainForComposition<I>;
};

void FillTables() {
  constexpr auto classes = std::make_index_sequence<kClasses>();
  FillHooks<PresentFn, kClasses, PresentHooks>(present, classes);
  FillHooks<Present1Fn, kClasses, Present1Hooks>(present1, classes);
  FillHooks<CreateSwapChainFn, kClasses, CreateSwapChainHooks>(createSwapChain, classes);
  FillHooks<CreateSwapChainForHwndFn, kClasses, ForHwndHooks>(createSwapChainForHwnd, classes);
  FillHooks<CreateSwapChainForCoreWindowFn, kClasses, ForCoreWindowHooks>(createSwapChainForCoreWindow, classes);
  FillHooks<CreateSwapChainForCompositionFn, kClasses, ForCompositionHooks>(createSwapChainForComposition, classes);
}

}  // namespace

// The creation exports; the methods follow from what they return.
void PlaceDxgiHooks() {
  FillTables();
  // Without the guard the presents stay unhooked (ReachSwapChain); the rest goes on.
  const ExportHook rows[] = {
      HookExport(L"dxgi.dll", "CreateDXGIFactory", createFactory, &HookedCreateDXGIFactory),
      HookExport(L"dxgi.dll", "CreateDXGIFactory1", createFactory1, &HookedCreateDXGIFactory1),
      // Windows 8.1 and later.
      HookExport(L"dxgi.dll", "CreateDXGIFactory2", createFactory2, &HookedCreateDXGIFactory2),
      HookExport(L"d3d10.dll", "D3D10CreateDevice", d3d10CreateDevice, &HookedD3D10CreateDevice),
      HookExport(L"d3d10.dll", "D3D10CreateDeviceAndSwapChain", d3d10CreateDeviceAndSwapChain,
                 &HookedD3D10CreateDeviceAndSwapChain),
      HookExport(L"d3d10_1.dll", "D3D10CreateDevice1", d3d10CreateDevice1, &HookedD3D10CreateDevice1),
      HookExport(L"d3d10_1.dll", "D3D10CreateDeviceAndSwapChain1", d3d10CreateDeviceAndSwapChain1,
                 &HookedD3D10CreateDeviceAndSwapChain1),
      HookExport(L"d3d11.dll", "D3D11CreateDevice", d3d11CreateDevice, &HookedD3D11CreateDevice),
      HookExport(L"d3d11.dll", "D3D11CreateDeviceAndSwapChain", d3d11CreateDeviceAndSwapChain,
                 &HookedD3D11CreateDeviceAndSwapChain)};
  PlaceExports(rows);
}
