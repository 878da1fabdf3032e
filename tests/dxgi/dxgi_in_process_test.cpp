// Pacemark_D3D10.dll in the test's own process: each present counted by the
// log, creation calls that fail give the game exactly what they give without
// the library, and unloading puts back every byte. Each test is its own process.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "com_ref.h"
#include "dxgi_api.h"
#include "dxgi_harness.h"
#include "dxgi_slots.h"
#include "latchkit.h"

namespace {

void* Slot(void* object, size_t slot) { return (*static_cast<void***>(object))[slot]; }

struct PresentCase {
  const char* name;
  ChainPath path;
};
void PrintTo(const PresentCase& c, std::ostream* out) { *out << c.name; }

class DxgiPresents : public ::testing::TestWithParam<PresentCase> {};

// Present and Present1 each pace their frame once; a present with
// DXGI_PRESENT_TEST shows nothing and paces nothing.
TEST_P(DxgiPresents, EachFramePacedOnceTestPresentsNot) {
  DxgiFolder folder;
  ASSERT_TRUE(folder.ok());
  DxgiApi api;
  ASSERT_TRUE(api.ok());
  HWND window = MakeTestWindow();
  ASSERT_NE(window, nullptr);
  DxgiHook hook(folder.Path(kDxgiHookLibrary));
  ASSERT_TRUE(hook.ok());
  MadeChain made;
  ASSERT_EQ(MakeChain(api, GetParam().path, window, made), S_OK);
  ASSERT_NE(made.chain, nullptr);
  IDXGISwapChain1* chain1 = nullptr;
  ASSERT_EQ(made.chain->QueryInterface(__uuidof(IDXGISwapChain1), reinterpret_cast<void**>(&chain1)), S_OK)
      << "wine's swap chains are IDXGISwapChain1 whichever way they were made";

  hook.Command(CMD_SET_RATE, 100);
  hook.Command(CMD_LOG_OPEN);
  const DXGI_PRESENT_PARAMETERS parameters{};
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(SUCCEEDED(made.chain->Present(0, 0)));
  for (int i = 0; i < 2; ++i) made.chain->Present(0, DXGI_PRESENT_TEST);
  for (int i = 0; i < 2; ++i) EXPECT_TRUE(SUCCEEDED(chain1->Present1(0, 0, &parameters)));
  chain1->Present1(0, DXGI_PRESENT_TEST, &parameters);
  hook.Command(CMD_LOG_CLOSE);
  EXPECT_EQ(CountLogLines(folder.Path("pacemark.txt")), 5);
  SafeRelease(chain1);
  DestroyWindow(window);
}

INSTANTIATE_TEST_SUITE_P(
    Paths, DxgiPresents,
    ::testing::Values(PresentCase{"D3D10DeviceAndSwapChain", ChainPath::kD3D10DeviceAndSwapChain},
                      PresentCase{"D3D10_1DeviceAndSwapChain1", ChainPath::kD3D10_1DeviceAndSwapChain},
                      PresentCase{"D3D11DeviceAndSwapChain", ChainPath::kD3D11DeviceAndSwapChain},
                      PresentCase{"FactoryCreateSwapChain", ChainPath::kFactoryCreateSwapChain},
                      PresentCase{"DeviceAdapterFactory", ChainPath::kDeviceFactoryCreateSwapChain},
                      PresentCase{"Factory2ForHwnd", ChainPath::kFactory2ForHwnd}),
    [](const ::testing::TestParamInfo<PresentCase>& info) { return std::string(info.param.name); });

// A system whose Present1 is built on Present, or the other way round, stood
// in for by a detour the test places first: the game's one call still paces
// one frame, although two hooked presents run.
using PresentFn = HRESULT(WINAPI*)(IDXGISwapChain*, UINT, UINT);
using Present1Fn = HRESULT(WINAPI*)(IDXGISwapChain1*, UINT, UINT, const DXGI_PRESENT_PARAMETERS*);
PresentFn systemPresent = nullptr;
Present1Fn systemPresent1 = nullptr;

HRESULT WINAPI Present1ThroughPresent(IDXGISwapChain1* self, UINT syncInterval, UINT flags,
                                      const DXGI_PRESENT_PARAMETERS*) {
  return self->Present(syncInterval, flags);
}

HRESULT WINAPI PresentThroughPresent1(IDXGISwapChain* self, UINT syncInterval, UINT flags) {
  IDXGISwapChain1* chain1 = nullptr;
  HRESULT hr = self->QueryInterface(__uuidof(IDXGISwapChain1), reinterpret_cast<void**>(&chain1));
  if (FAILED(hr)) return hr;
  const DXGI_PRESENT_PARAMETERS parameters{};
  hr = chain1->Present1(syncInterval, flags, &parameters);
  chain1->Release();
  return hr;
}

struct NestedCase {
  const char* name;
  bool present1OnPresent;  // else Present on Present1
};
void PrintTo(const NestedCase& c, std::ostream* out) { *out << c.name; }

class DxgiNestedPresents : public ::testing::TestWithParam<NestedCase> {};

TEST_P(DxgiNestedPresents, OnlyTheOutermostPresentPaces) {
  const bool present1OnPresent = GetParam().present1OnPresent;
  DxgiFolder folder;
  ASSERT_TRUE(folder.ok());
  DxgiApi api;
  ASSERT_TRUE(api.ok());
  HWND window = MakeTestWindow();
  ASSERT_NE(window, nullptr);
  {
    MadeChain probe;
    ASSERT_EQ(MakeChain(api, ChainPath::kFactory2ForHwnd, window, probe), S_OK);
    systemPresent = reinterpret_cast<PresentFn>(Slot(probe.chain, dxgi_slots::kSwapChainPresent));
    systemPresent1 = reinterpret_cast<Present1Fn>(Slot(probe.chain, dxgi_slots::kSwapChain1Present1));
  }
  ASSERT_EQ(DetourTransactionBegin(), NO_ERROR);
  DetourUpdateThread(GetCurrentThread());
  if (present1OnPresent) {
    DetourAttach(reinterpret_cast<PVOID*>(&systemPresent1), reinterpret_cast<PVOID>(&Present1ThroughPresent));
  } else {
    DetourAttach(reinterpret_cast<PVOID*>(&systemPresent), reinterpret_cast<PVOID>(&PresentThroughPresent1));
  }
  ASSERT_EQ(DetourTransactionCommit(), NO_ERROR);

  {
    DxgiHook hook(folder.Path(kDxgiHookLibrary));
    ASSERT_TRUE(hook.ok());
    MadeChain made;
    ASSERT_EQ(MakeChain(api, ChainPath::kFactory2ForHwnd, window, made), S_OK);
    IDXGISwapChain1* chain1 = nullptr;
    ASSERT_EQ(made.chain->QueryInterface(__uuidof(IDXGISwapChain1), reinterpret_cast<void**>(&chain1)), S_OK);
    hook.Command(CMD_SET_RATE, 100);
    hook.Command(CMD_LOG_OPEN);
    const DXGI_PRESENT_PARAMETERS parameters{};
    for (int i = 0; i < 3; ++i) {
      if (present1OnPresent) {
        EXPECT_TRUE(SUCCEEDED(chain1->Present1(0, 0, &parameters)));
      } else {
        EXPECT_TRUE(SUCCEEDED(made.chain->Present(0, 0)));
      }
    }
    hook.Command(CMD_LOG_CLOSE);
    EXPECT_EQ(CountLogLines(folder.Path("pacemark.txt")), 3);
    chain1->Release();
  }

  ASSERT_EQ(DetourTransactionBegin(), NO_ERROR);
  DetourUpdateThread(GetCurrentThread());
  if (present1OnPresent) {
    DetourDetach(reinterpret_cast<PVOID*>(&systemPresent1), reinterpret_cast<PVOID>(&Present1ThroughPresent));
  } else {
    DetourDetach(reinterpret_cast<PVOID*>(&systemPresent), reinterpret_cast<PVOID>(&PresentThroughPresent1));
  }
  EXPECT_EQ(DetourTransactionCommit(), NO_ERROR);
  DestroyWindow(window);
}

INSTANTIATE_TEST_SUITE_P(Systems, DxgiNestedPresents,
                         ::testing::Values(NestedCase{"Present1BuiltOnPresent", true},
                                           NestedCase{"PresentBuiltOnPresent1", false}),
                         [](const ::testing::TestParamInfo<NestedCase>& info) { return std::string(info.param.name); });

// What a call gave its caller: the result and what each out-pointer holds.
std::string Outcome(HRESULT hr, std::initializer_list<IUnknown**> outs) {
  char text[32];
  snprintf(text, sizeof text, "hr=0x%08lx", static_cast<unsigned long>(hr));
  std::string outcome = text;
  for (IUnknown** out : outs) {
    outcome += *out == nullptr ? " null" : *out == reinterpret_cast<IUnknown*>(0xdeadbeef) ? " untouched" : " object";
    if (*out && *out != reinterpret_cast<IUnknown*>(0xdeadbeef)) (*out)->Release();
  }
  return outcome;
}

IUnknown* Sentinel() { return reinterpret_cast<IUnknown*>(0xdeadbeef); }

// A fresh factory (made through the hooked export once the library is in).
IDXGIFactory2* Factory(const DxgiApi& api) {
  IDXGIFactory2* factory = nullptr;
  api.createFactory1(__uuidof(IDXGIFactory2), reinterpret_cast<void**>(&factory));
  return factory;
}

ID3D11Device* Device(const DxgiApi& api) {
  ID3D11Device* device = nullptr;
  api.d3d11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, nullptr, 0, D3D11_SDK_VERSION, &device, nullptr,
                        nullptr);
  return device;
}

// A swap-chain creation on a fresh factory and device: what call gave,
// its out-pointer starting as the sentinel.
template <typename Call>
std::string FactoryCall(const DxgiApi& api, Call call) {
  IDXGIFactory2* factory = Factory(api);
  ID3D11Device* device = Device(api);
  std::string outcome = "no factory or device";
  if (factory && device) {
    IUnknown* chain = Sentinel();
    outcome = Outcome(call(factory, device, &chain), {&chain});
  }
  if (device) device->Release();
  if (factory) factory->Release();
  return outcome;
}

struct BadCall {
  const char* name;
  std::function<std::string(const DxgiApi&, HWND)> call;
};
void PrintTo(const BadCall& c, std::ostream* out) { *out << c.name; }

const BadCall kBadCalls[] = {
    {"FactoryForADeviceInterface",
     [](const DxgiApi& api, HWND) {
       IUnknown* out = Sentinel();
       return Outcome(api.createFactory(__uuidof(ID3D11Device), reinterpret_cast<void**>(&out)), {&out});
     }},
    {"Factory1ForADeviceInterface",
     [](const DxgiApi& api, HWND) {
       IUnknown* out = Sentinel();
       return Outcome(api.createFactory1(__uuidof(ID3D11Device), reinterpret_cast<void**>(&out)), {&out});
     }},
    {"Factory2WithUnknownFlags",
     [](const DxgiApi& api, HWND) {
       IUnknown* out = Sentinel();
       return Outcome(api.createFactory2(0x8000, __uuidof(IDXGIFactory2), reinterpret_cast<void**>(&out)), {&out});
     }},
    {"D3D10DeviceAndSwapChainWithoutBuffers",
     [](const DxgiApi& api, HWND window) {
       DXGI_SWAP_CHAIN_DESC desc = WindowedChainDesc(window, 0);
       IUnknown *chain = Sentinel(), *device = Sentinel();
       return Outcome(api.d3d10CreateDeviceAndSwapChain(
                          nullptr, D3D10_DRIVER_TYPE_HARDWARE, nullptr, 0, D3D10_SDK_VERSION, &desc,
                          reinterpret_cast<IDXGISwapChain**>(&chain), reinterpret_cast<ID3D10Device**>(&device)),
                      {&chain, &device});
     }},
    {"D3D10DeviceAndSwapChainWithoutDescription",
     [](const DxgiApi& api, HWND) {
       IUnknown *chain = Sentinel(), *device = Sentinel();
       return Outcome(api.d3d10CreateDeviceAndSwapChain(
                          nullptr, D3D10_DRIVER_TYPE_HARDWARE, nullptr, 0, D3D10_SDK_VERSION, nullptr,
                          reinterpret_cast<IDXGISwapChain**>(&chain), reinterpret_cast<ID3D10Device**>(&device)),
                      {&chain, &device});
     }},
    {"D3D10_1DeviceAndSwapChainWithoutBuffers",
     [](const DxgiApi& api, HWND window) {
       DXGI_SWAP_CHAIN_DESC desc = WindowedChainDesc(window, 0);
       IUnknown *chain = Sentinel(), *device = Sentinel();
       return Outcome(
           api.d3d10CreateDeviceAndSwapChain1(nullptr, D3D10_DRIVER_TYPE_HARDWARE, nullptr, 0, D3D10_FEATURE_LEVEL_10_0,
                                              D3D10_1_SDK_VERSION, &desc, reinterpret_cast<IDXGISwapChain**>(&chain),
                                              reinterpret_cast<ID3D10Device1**>(&device)),
           {&chain, &device});
     }},
    {"D3D11DeviceAndSwapChainWithoutBuffers",
     [](const DxgiApi& api, HWND window) {
       DXGI_SWAP_CHAIN_DESC desc = WindowedChainDesc(window, 0);
       IUnknown *chain = Sentinel(), *device = Sentinel(), *context = Sentinel();
       return Outcome(api.d3d11CreateDeviceAndSwapChain(
                          nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, nullptr, 0, D3D11_SDK_VERSION, &desc,
                          reinterpret_cast<IDXGISwapChain**>(&chain), reinterpret_cast<ID3D11Device**>(&device),
                          nullptr, reinterpret_cast<ID3D11DeviceContext**>(&context)),
                      {&chain, &device, &context});
     }},
    {"D3D11DeviceAndSwapChainWithoutSwapChainOut",
     [](const DxgiApi& api, HWND window) {
       DXGI_SWAP_CHAIN_DESC desc = WindowedChainDesc(window);
       IUnknown* device = Sentinel();
       return Outcome(api.d3d11CreateDeviceAndSwapChain(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, nullptr, 0,
                                                        D3D11_SDK_VERSION, &desc, nullptr,
                                                        reinterpret_cast<ID3D11Device**>(&device), nullptr, nullptr),
                      {&device});
     }},
    {"D3D11DeviceWithoutAnyOut",
     [](const DxgiApi& api, HWND) {
       return Outcome(api.d3d11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, nullptr, 0,
                                            D3D11_SDK_VERSION, nullptr, nullptr, nullptr),
                      {});
     }},
    {"D3D11DeviceOnAnAdapterWithAHardwareType",
     [](const DxgiApi& api, HWND) {
       IDXGIFactory2* factory = Factory(api);
       IDXGIAdapter* adapter = nullptr;
       if (factory) factory->EnumAdapters(0, &adapter);
       IUnknown* device = Sentinel();
       const std::string outcome =
           Outcome(api.d3d11CreateDevice(adapter, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, nullptr, 0, D3D11_SDK_VERSION,
                                         reinterpret_cast<ID3D11Device**>(&device), nullptr, nullptr),
                   {&device});
       SafeRelease(adapter);
       SafeRelease(factory);
       return outcome;
     }},
    {"CreateSwapChainWithoutDevice",
     [](const DxgiApi& api, HWND window) {
       IDXGIFactory2* factory = Factory(api);
       if (!factory) return std::string("no factory");
       DXGI_SWAP_CHAIN_DESC desc = WindowedChainDesc(window);
       IUnknown* chain = Sentinel();
       const std::string outcome =
           Outcome(factory->CreateSwapChain(nullptr, &desc, reinterpret_cast<IDXGISwapChain**>(&chain)), {&chain});
       factory->Release();
       return outcome;
     }},
    {"CreateSwapChainWithoutBuffers",
     [](const DxgiApi& api, HWND window) {
       DXGI_SWAP_CHAIN_DESC desc = WindowedChainDesc(window, 0);
       return FactoryCall(api, [&](IDXGIFactory2* factory, ID3D11Device* device, IUnknown** chain) {
         return factory->CreateSwapChain(device, &desc, reinterpret_cast<IDXGISwapChain**>(chain));
       });
     }},
    {"CreateSwapChainForHwndWithoutWindow",
     [](const DxgiApi& api, HWND) {
       const DXGI_SWAP_CHAIN_DESC1 desc = WindowedChainDesc1();
       return FactoryCall(api, [&](IDXGIFactory2* factory, ID3D11Device* device, IUnknown** chain) {
         return factory->CreateSwapChainForHwnd(device, nullptr, &desc, nullptr, nullptr,
                                                reinterpret_cast<IDXGISwapChain1**>(chain));
       });
     }},
    {"CreateSwapChainForComposition",
     [](const DxgiApi& api, HWND) {
       const DXGI_SWAP_CHAIN_DESC1 desc = WindowedChainDesc1(2);
       return FactoryCall(api, [&](IDXGIFactory2* factory, ID3D11Device* device, IUnknown** chain) {
         return factory->CreateSwapChainForComposition(device, &desc, nullptr,
                                                       reinterpret_cast<IDXGISwapChain1**>(chain));
       });
     }},
    {"CreateSwapChainForCoreWindowWithoutWindow",
     [](const DxgiApi& api, HWND) {
       const DXGI_SWAP_CHAIN_DESC1 desc = WindowedChainDesc1(2);
       return FactoryCall(api, [&](IDXGIFactory2* factory, ID3D11Device* device, IUnknown** chain) {
         return factory->CreateSwapChainForCoreWindow(device, nullptr, &desc, nullptr,
                                                      reinterpret_cast<IDXGISwapChain1**>(chain));
       });
     }},
};

class DxgiPassThrough : public ::testing::TestWithParam<BadCall> {};

// The same call before the library is loaded and after: the same result and
// the same out-pointers, and the game goes on. Some of these fail; the others
// (wine is lenient) leave an out-pointer out, which a hook must not read.
TEST_P(DxgiPassThrough, CreationGivesTheGameItsOwnResult) {
  DxgiFolder folder;
  ASSERT_TRUE(folder.ok());
  DxgiApi api;
  ASSERT_TRUE(api.ok());
  HWND window = MakeTestWindow();
  ASSERT_NE(window, nullptr);
  const std::string without = GetParam().call(api, window);
  SCOPED_TRACE(without);
  DxgiHook hook(folder.Path(kDxgiHookLibrary));
  ASSERT_TRUE(hook.ok());
  EXPECT_EQ(GetParam().call(api, window), without);
  DestroyWindow(window);
}

INSTANTIATE_TEST_SUITE_P(Calls, DxgiPassThrough, ::testing::ValuesIn(kBadCalls),
                         [](const ::testing::TestParamInfo<BadCall>& info) { return std::string(info.param.name); });

// From 8 bytes before the entry: a hot-patchable function may be rewritten in
// the padding before it as well as at its first bytes.
constexpr size_t kBefore = 8;
using Bytes = std::array<BYTE, kBefore + 16>;

Bytes Read(const void* code) {
  Bytes bytes;
  memcpy(bytes.data(), static_cast<const BYTE*>(code) - kBefore, bytes.size());
  return bytes;
}

struct Watched {
  const char* name;
  void* code;
  int hookedFromStage;  // 1: at load; 2: once a factory came back; 3: once a swap chain came back
  Bytes before;
};

// Every function the library may hook, found before it is loaded.
std::vector<Watched> WatchedFunctions(const DxgiApi& api, HWND window) {
  std::vector<Watched> watched = {
      {"CreateDXGIFactory", reinterpret_cast<void*>(api.createFactory), 1, {}},
      {"CreateDXGIFactory1", reinterpret_cast<void*>(api.createFactory1), 1, {}},
      {"CreateDXGIFactory2", reinterpret_cast<void*>(api.createFactory2), 1, {}},
      {"D3D10CreateDevice", reinterpret_cast<void*>(api.d3d10CreateDevice), 1, {}},
      {"D3D10CreateDeviceAndSwapChain", reinterpret_cast<void*>(api.d3d10CreateDeviceAndSwapChain), 1, {}},
      {"D3D10CreateDevice1", reinterpret_cast<void*>(api.d3d10CreateDevice1), 1, {}},
      {"D3D10CreateDeviceAndSwapChain1", reinterpret_cast<void*>(api.d3d10CreateDeviceAndSwapChain1), 1, {}},
      {"D3D11CreateDevice", reinterpret_cast<void*>(api.d3d11CreateDevice), 1, {}},
      {"D3D11CreateDeviceAndSwapChain", reinterpret_cast<void*>(api.d3d11CreateDeviceAndSwapChain), 1, {}},
  };
  IDXGIFactory2* factory = nullptr;
  if (SUCCEEDED(api.createFactory1(__uuidof(IDXGIFactory2), reinterpret_cast<void**>(&factory)))) {
    watched.push_back({"CreateSwapChain", Slot(factory, dxgi_slots::kFactoryCreateSwapChain), 2, {}});
    watched.push_back({"CreateSwapChainForHwnd", Slot(factory, dxgi_slots::kFactory2CreateSwapChainForHwnd), 2, {}});
    watched.push_back(
        {"CreateSwapChainForCoreWindow", Slot(factory, dxgi_slots::kFactory2CreateSwapChainForCoreWindow), 2, {}});
    watched.push_back(
        {"CreateSwapChainForComposition", Slot(factory, dxgi_slots::kFactory2CreateSwapChainForComposition), 2, {}});
    factory->Release();
  }
  MadeChain made;
  if (SUCCEEDED(MakeChain(api, ChainPath::kFactory2ForHwnd, window, made))) {
    watched.push_back({"Present", Slot(made.chain, dxgi_slots::kSwapChainPresent), 3, {}});
    watched.push_back({"Present1", Slot(made.chain, dxgi_slots::kSwapChain1Present1), 3, {}});
  }
  for (Watched& w : watched) {
    if (w.code) w.before = Read(w.code);
  }
  return watched;
}

TEST(DxgiUnload, WithoutTheModulesBeforeLeavesNoModuleReference) {
  DxgiFolder folder;
  ASSERT_TRUE(folder.ok());
  const wchar_t* modules[] = {L"dxgi.dll", L"d3d10.dll", L"d3d10_1.dll", L"d3d11.dll"};
  for (const wchar_t* module : modules) ASSERT_EQ(GetModuleHandleW(module), nullptr);
  HMODULE hook = LoadLibraryA(folder.Path(kDxgiHookLibrary).c_str());
  ASSERT_NE(hook, nullptr);
  for (const wchar_t* module : modules) EXPECT_NE(GetModuleHandleW(module), nullptr);
  ASSERT_TRUE(FreeLibrary(hook));
  for (const wchar_t* module : modules) {
    EXPECT_EQ(GetModuleHandleW(module), nullptr)
        << "a reference to " << static_cast<const void*>(module) << " was left";
  }
}

struct StageCase {
  const char* name;
  int stages;  // 1: load only; 2: a factory made; 3: a swap chain presented
};
void PrintTo(const StageCase& c, std::ostream* out) { *out << c.name; }

class DxgiUnloadStages : public ::testing::TestWithParam<StageCase> {};

TEST_P(DxgiUnloadStages, RemovesWhatWasPlacedAndNothingElse) {
  const int stages = GetParam().stages;
  DxgiFolder folder;
  ASSERT_TRUE(folder.ok());
  DxgiApi api;
  ASSERT_TRUE(api.ok());
  HWND window = MakeTestWindow();
  ASSERT_NE(window, nullptr);
  const std::vector<Watched> watched = WatchedFunctions(api, window);
  ASSERT_EQ(watched.size(), 15u);

  HMODULE hook = LoadLibraryA(folder.Path(kDxgiHookLibrary).c_str());
  ASSERT_NE(hook, nullptr);
  if (stages >= 2) {
    IDXGIFactory2* factory = Factory(api);
    ASSERT_NE(factory, nullptr);
    factory->Release();
  }
  if (stages >= 3) {
    MadeChain made;
    ASSERT_EQ(MakeChain(api, ChainPath::kFactory2ForHwnd, window, made), S_OK);
    EXPECT_EQ(made.chain->Present(0, 0), S_OK);
  }
  for (const Watched& w : watched) {
    SCOPED_TRACE(w.name);
    if (w.hookedFromStage <= stages) {
      EXPECT_NE(Read(w.code), w.before) << "not hooked";
    } else {
      EXPECT_EQ(Read(w.code), w.before) << "hooked too early";
    }
  }
  ASSERT_TRUE(FreeLibrary(hook));
  for (const Watched& w : watched) {
    SCOPED_TRACE(w.name);
    EXPECT_EQ(Read(w.code), w.before);
  }
  // The game goes on presenting with the real functions.
  MadeChain after;
  ASSERT_EQ(MakeChain(api, ChainPath::kD3D11DeviceAndSwapChain, window, after), S_OK);
  EXPECT_EQ(after.chain->Present(0, 0), S_OK);
  DestroyWindow(window);
}

INSTANTIATE_TEST_SUITE_P(Chain, DxgiUnloadStages,
                         ::testing::Values(StageCase{"LoadOnly", 1}, StageCase{"AfterFactory", 2},
                                           StageCase{"AfterPresent", 3}),
                         [](const ::testing::TestParamInfo<StageCase>& info) { return std::string(info.param.name); });

}  // namespace
