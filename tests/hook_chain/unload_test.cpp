// Loading and unloading the hook library, as the launcher does: each stage of
// the chain that was placed is removed again, and the Direct3D 9 module's
// reference count is back where it was. Each test is its own process.
#include <d3d9.h>

#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "chain_harness.h"
#include "hook_probe.h"
#include "d3d9_slots.h"

namespace {

using Direct3DCreate9Fn = IDirect3D9*(WINAPI*)(UINT);

IDirect3DDevice9* CreateDevice(IDirect3D9* d3d, HWND window) {
  D3DPRESENT_PARAMETERS parameters{};
  parameters.Windowed = TRUE;
  parameters.SwapEffect = D3DSWAPEFFECT_DISCARD;
  parameters.hDeviceWindow = window;
  parameters.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
  IDirect3DDevice9* device = nullptr;
  d3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, window, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &parameters,
                    &device);
  return device;
}

TEST(HookUnload, WithoutDirect3DBeforeLeavesNoModuleReference) {
  GameFolder folder;
  ASSERT_TRUE(folder.ok());
  ASSERT_EQ(GetModuleHandleW(L"d3d9.dll"), nullptr);
  HMODULE hook = LoadLibraryA(folder.Path("Pacemark_D3D9.dll").c_str());
  ASSERT_NE(hook, nullptr);
  EXPECT_NE(GetModuleHandleW(L"d3d9.dll"), nullptr);
  ASSERT_TRUE(FreeLibrary(hook));
  EXPECT_EQ(GetModuleHandleW(L"d3d9.dll"), nullptr);
}

struct StageCase {
  const char* name;
  int stages;  // 1: load only; 2: Direct3DCreate9 called; 3: a device presented once
};

class HookUnloadStages : public ::testing::TestWithParam<StageCase> {};

TEST_P(HookUnloadStages, RemovesWhatWasPlacedAndReleasesTheModule) {
  const int stages = GetParam().stages;
  GameFolder folder;
  ASSERT_TRUE(folder.ok());
  HMODULE d3d9 = LoadLibraryW(L"d3d9.dll");
  ASSERT_NE(d3d9, nullptr);
  auto create = reinterpret_cast<Direct3DCreate9Fn>(reinterpret_cast<void*>(GetProcAddress(d3d9, "Direct3DCreate9")));
  ASSERT_NE(create, nullptr);
  HWND window = stages >= 3 ? CreateTestWindow(L"UnloadTestWindow") : nullptr;

  // The functions behind the slots, from objects made before any hook.
  void* createDevice = nullptr;
  void* present = nullptr;
  {
    IDirect3D9* d3d = create(D3D_SDK_VERSION);
    ASSERT_NE(d3d, nullptr);
    createDevice = SlotOf(d3d, kCreateDeviceSlot);
    if (window) {
      IDirect3DDevice9* device = CreateDevice(d3d, window);
      ASSERT_NE(device, nullptr);
      present = SlotOf(device, kPresentSlot);
      device->Release();
    }
    d3d->Release();
  }
  const CodeBytes createBefore = ReadCode(reinterpret_cast<void*>(create));
  const CodeBytes createDeviceBefore = ReadCode(createDevice);
  const CodeBytes presentBefore = present ? ReadCode(present) : CodeBytes{};

  HMODULE hook = LoadLibraryA(folder.Path("Pacemark_D3D9.dll").c_str());
  ASSERT_NE(hook, nullptr);
  EXPECT_NE(ReadCode(reinterpret_cast<void*>(create)), createBefore) << "Direct3DCreate9 not hooked";
  if (stages >= 2) {
    IDirect3D9* d3d = create(D3D_SDK_VERSION);
    ASSERT_NE(d3d, nullptr);
    EXPECT_EQ(SlotOf(d3d, kCreateDeviceSlot), createDevice) << "the method table is never written";
    EXPECT_NE(ReadCode(createDevice), createDeviceBefore) << "CreateDevice not hooked";
    if (window) {
      IDirect3DDevice9* device = CreateDevice(d3d, window);
      ASSERT_NE(device, nullptr);
      EXPECT_NE(ReadCode(present), presentBefore) << "Present not hooked";
      EXPECT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
      device->Release();
    }
    d3d->Release();
  } else {
    EXPECT_EQ(ReadCode(createDevice), createDeviceBefore);
  }
  ASSERT_TRUE(FreeLibrary(hook));

  EXPECT_EQ(ReadCode(reinterpret_cast<void*>(create)), createBefore);
  EXPECT_EQ(ReadCode(createDevice), createDeviceBefore);
  if (present) {
    EXPECT_EQ(ReadCode(present), presentBefore);
  }
  if (window) DestroyWindow(window);
  ASSERT_TRUE(FreeLibrary(d3d9));
  EXPECT_EQ(GetModuleHandleW(L"d3d9.dll"), nullptr) << "a module reference was left behind";
}

INSTANTIATE_TEST_SUITE_P(Chain, HookUnloadStages,
                         ::testing::Values(StageCase{"LoadOnly", 1}, StageCase{"AfterDirect3DCreate9", 2},
                                           StageCase{"AfterPresent", 3}),
                         [](const ::testing::TestParamInfo<StageCase>& info) { return std::string(info.param.name); });

TEST(HookLibraryExports, ExportCallbackAtOrdinalOneSetsTheFlagForOrdinalOneOnly) {
  GameFolder folder;
  ASSERT_TRUE(folder.ok());
  HMODULE hook = LoadLibraryA(folder.Path("Pacemark_D3D9.dll").c_str());
  ASSERT_NE(hook, nullptr);
  FARPROC first = GetProcAddress(hook, MAKEINTRESOURCEA(1));
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first, GetProcAddress(hook, "ExportCallback"));
  EXPECT_EQ(GetProcAddress(hook, MAKEINTRESOURCEA(2)), GetProcAddress(hook, "TimerEvent"));
  auto callback = reinterpret_cast<BOOL(WINAPI*)(PVOID, ULONG, LPCSTR, PVOID)>(reinterpret_cast<void*>(first));
  struct Case {
    ULONG ordinal;
    int32_t expectedFlag;
  };
  constexpr int32_t kSentinel = static_cast<int32_t>(0xdeadbeef);
  for (const Case& c : {Case{0, kSentinel}, Case{2, kSentinel}, Case{0xFFFFFFFF, kSentinel}, Case{1, 1}}) {
    SCOPED_TRACE(c.ordinal);
    int32_t flag = kSentinel;
    EXPECT_EQ(callback(&flag, c.ordinal, "name", reinterpret_cast<PVOID>(callback)), TRUE);
    EXPECT_EQ(flag, c.expectedFlag);
  }
  FreeLibrary(hook);
}

// Thread notifications are switched off at attach; should they come, they
// change nothing and the library stays loaded.
TEST(HookLibraryExports, ThreadNotificationsDoNothing) {
  GameFolder folder;
  ASSERT_TRUE(folder.ok());
  HMODULE hook = LoadLibraryA(folder.Path("Pacemark_D3D9.dll").c_str());
  ASSERT_NE(hook, nullptr);
  HMODULE d3d9 = GetModuleHandleW(L"d3d9.dll");
  ASSERT_NE(d3d9, nullptr);
  const void* create = reinterpret_cast<void*>(GetProcAddress(d3d9, "Direct3DCreate9"));
  const CodeBytes hooked = ReadCode(create);
  auto* base = reinterpret_cast<BYTE*>(hook);
  auto* nt = reinterpret_cast<IMAGE_NT_HEADERS*>(base + reinterpret_cast<IMAGE_DOS_HEADER*>(base)->e_lfanew);
  auto entry = reinterpret_cast<BOOL(WINAPI*)(HINSTANCE, DWORD, LPVOID)>(base + nt->OptionalHeader.AddressOfEntryPoint);
  for (DWORD reason : {DWORD{DLL_THREAD_ATTACH}, DWORD{DLL_THREAD_DETACH}}) {
    SCOPED_TRACE(reason);
    EXPECT_EQ(entry(hook, reason, nullptr), TRUE);
    EXPECT_EQ(ReadCode(create), hooked);
  }
  FreeLibrary(hook);
}

}  // namespace
