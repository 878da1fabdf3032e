// Pacemark_D3D8.dll loaded and unloaded as the launcher does: each stage of
// the chain that was placed is removed byte for byte, and the Direct3D 8
// module's reference count is back where it was.
#include <d3d8.h>

#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "chain_harness.h"
#include "hook_probe.h"
#include "d3d8_slots.h"

namespace {

constexpr const char* kLibrary = "Pacemark_D3D8.dll";

using Direct3DCreate8Fn = IDirect3D8*(WINAPI*)(UINT);

IDirect3DDevice8* CreateDevice(IDirect3D8* d3d, HWND window) {
  D3DDISPLAYMODE mode{};
  if (FAILED(d3d->GetAdapterDisplayMode(D3DADAPTER_DEFAULT, &mode))) return nullptr;
  D3DPRESENT_PARAMETERS parameters{};
  parameters.Windowed = TRUE;
  parameters.SwapEffect = D3DSWAPEFFECT_DISCARD;
  parameters.BackBufferFormat = mode.Format;
  parameters.hDeviceWindow = window;
  IDirect3DDevice8* device = nullptr;
  d3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, window, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &parameters,
                    &device);
  return device;
}

// The launcher's own load: no Direct3D 8 object is made and nothing is left.
TEST(D3D8Unload, WithoutDirect3DBeforeLeavesNoModuleReference) {
  GameFolder folder(kLibrary);
  ASSERT_TRUE(folder.ok());
  ASSERT_EQ(GetModuleHandleW(L"d3d8.dll"), nullptr);
  HMODULE hook = LoadLibraryA(folder.HookPath().c_str());
  ASSERT_NE(hook, nullptr);
  HMODULE d3d8 = GetModuleHandleW(L"d3d8.dll");
  ASSERT_NE(d3d8, nullptr);
  const void* create = reinterpret_cast<void*>(GetProcAddress(d3d8, "Direct3DCreate8"));
  ASSERT_NE(create, nullptr);
  ASSERT_TRUE(FreeLibrary(hook));
  EXPECT_EQ(GetModuleHandleW(L"d3d8.dll"), nullptr);
}

struct StageCase {
  const char* name;
  int stages;  // 1: load only; 2: Direct3DCreate8 called; 3: a device presented once
};

class D3D8UnloadStages : public ::testing::TestWithParam<StageCase> {};

TEST_P(D3D8UnloadStages, RemovesWhatWasPlacedAndReleasesTheModule) {
  const int stages = GetParam().stages;
  GameFolder folder(kLibrary);
  ASSERT_TRUE(folder.ok());
  HMODULE d3d8 = LoadLibraryW(L"d3d8.dll");
  ASSERT_NE(d3d8, nullptr);
  auto create = reinterpret_cast<Direct3DCreate8Fn>(reinterpret_cast<void*>(GetProcAddress(d3d8, "Direct3DCreate8")));
  ASSERT_NE(create, nullptr);
  HWND window = stages >= 3 ? CreateTestWindow(L"D3D8UnloadTestWindow") : nullptr;

  // The functions behind the slots, from objects made before any hook.
  void* createDevice = nullptr;
  void* present = nullptr;
  {
    IDirect3D8* d3d = create(D3D_SDK_VERSION);
    ASSERT_NE(d3d, nullptr);
    createDevice = SlotOf(d3d, d3d8_slots::kCreateDevice);
    if (window) {
      IDirect3DDevice8* device = CreateDevice(d3d, window);
      ASSERT_NE(device, nullptr);
      present = SlotOf(device, d3d8_slots::kPresent);
      device->Release();
    }
    d3d->Release();
  }
  const CodeBytes createBefore = ReadCode(reinterpret_cast<void*>(create));
  const CodeBytes createDeviceBefore = ReadCode(createDevice);
  const CodeBytes presentBefore = present ? ReadCode(present) : CodeBytes{};

  HMODULE hook = LoadLibraryA(folder.HookPath().c_str());
  ASSERT_NE(hook, nullptr);
  EXPECT_NE(ReadCode(reinterpret_cast<void*>(create)), createBefore) << "Direct3DCreate8 not hooked";
  if (stages >= 2) {
    IDirect3D8* d3d = create(D3D_SDK_VERSION);
    ASSERT_NE(d3d, nullptr);
    EXPECT_EQ(SlotOf(d3d, d3d8_slots::kCreateDevice), createDevice) << "the method table is never written";
    EXPECT_NE(ReadCode(createDevice), createDeviceBefore) << "CreateDevice not hooked";
    if (window) {
      IDirect3DDevice8* device = CreateDevice(d3d, window);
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
  ASSERT_TRUE(FreeLibrary(d3d8));
  EXPECT_EQ(GetModuleHandleW(L"d3d8.dll"), nullptr) << "a module reference was left behind";
}

INSTANTIATE_TEST_SUITE_P(Chain, D3D8UnloadStages,
                         ::testing::Values(StageCase{"LoadOnly", 1}, StageCase{"AfterDirect3DCreate8", 2},
                                           StageCase{"AfterPresent", 3}),
                         [](const ::testing::TestParamInfo<StageCase>& info) { return std::string(info.param.name); });

}  // namespace
