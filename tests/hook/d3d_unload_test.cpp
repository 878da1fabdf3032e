// The Direct3D 8 and 9 libraries loaded and unloaded as the launcher does:
// each stage of the chain that was placed is removed byte for byte, and the
// API module's reference count is back where it was. ctest runs each test in
// a process of its own, so each starts without the API's module.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <tuple>

#include "chain_harness.h"
#include "d3d_renderer.h"
#include "hook_probe.h"

namespace {

const D3DRenderer* const kRenderers[] = {&kD3D9Renderer, &kD3D8Renderer};

std::string RendererName(const ::testing::TestParamInfo<const D3DRenderer*>& info) { return info.param->name; }

class D3DUnload : public ::testing::TestWithParam<const D3DRenderer*> {};

// The launcher's own load: nothing is left.
TEST_P(D3DUnload, WithoutDirect3DBeforeLeavesNoModuleReference) {
  const D3DRenderer& r = *GetParam();
  GameFolder folder(r.library);
  ASSERT_TRUE(folder.ok());
  ASSERT_EQ(GetModuleHandleW(r.module), nullptr);
  HMODULE hook = LoadLibraryA(folder.HookPath().c_str());
  ASSERT_NE(hook, nullptr);
  EXPECT_NE(GetModuleHandleW(r.module), nullptr);
  ASSERT_TRUE(FreeLibrary(hook));
  EXPECT_EQ(GetModuleHandleW(r.module), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Renderers, D3DUnload, ::testing::ValuesIn(kRenderers), RendererName);

struct StageCase {
  const char* name;
  int stages;  // 1: load only; 2: the creation export called; 3: a device presented once
};

void PrintTo(const StageCase& c, std::ostream* out) { *out << c.name; }

class D3DUnloadStages : public ::testing::TestWithParam<std::tuple<const D3DRenderer*, StageCase>> {};

TEST_P(D3DUnloadStages, RemovesWhatWasPlacedAndReleasesTheModule) {
  const D3DRenderer& r = *std::get<0>(GetParam());
  const int stages = std::get<1>(GetParam()).stages;
  GameFolder folder(r.library);
  ASSERT_TRUE(folder.ok());
  HMODULE api = LoadLibraryW(r.module);
  ASSERT_NE(api, nullptr);
  void* const create = reinterpret_cast<void*>(GetProcAddress(api, r.createExport));
  ASSERT_NE(create, nullptr);
  HWND window = stages >= 3 ? CreateTestWindow(L"D3DUnloadTestWindow") : nullptr;

  // The functions behind the slots, from objects made before any hook.
  void* createDevice = nullptr;
  void* present = nullptr;
  {
    void* d3d = r.createObject(create);
    ASSERT_NE(d3d, nullptr);
    createDevice = SlotOf(d3d, r.createDeviceSlot);
    if (window) {
      void* device = r.createDevice(d3d, window);
      ASSERT_NE(device, nullptr);
      present = SlotOf(device, r.presentSlot);
      ReleaseObject(device);
    }
    ReleaseObject(d3d);
  }
  const CodeBytes createBefore = ReadCode(create);
  const CodeBytes createDeviceBefore = ReadCode(createDevice);
  const CodeBytes presentBefore = present ? ReadCode(present) : CodeBytes{};

  HMODULE hook = LoadLibraryA(folder.HookPath().c_str());
  ASSERT_NE(hook, nullptr);
  EXPECT_NE(ReadCode(create), createBefore) << r.createExport << " not hooked";
  if (stages >= 2) {
    void* d3d = r.createObject(create);
    ASSERT_NE(d3d, nullptr);
    EXPECT_EQ(SlotOf(d3d, r.createDeviceSlot), createDevice) << "the method table is never written";
    EXPECT_NE(ReadCode(createDevice), createDeviceBefore) << "CreateDevice not hooked";
    if (window) {
      void* device = r.createDevice(d3d, window);
      ASSERT_NE(device, nullptr);
      EXPECT_NE(ReadCode(present), presentBefore) << "Present not hooked";
      EXPECT_EQ(r.present(device), S_OK);
      ReleaseObject(device);
    }
    ReleaseObject(d3d);
  } else {
    EXPECT_EQ(ReadCode(createDevice), createDeviceBefore);
  }
  ASSERT_TRUE(FreeLibrary(hook));

  EXPECT_EQ(ReadCode(create), createBefore);
  EXPECT_EQ(ReadCode(createDevice), createDeviceBefore);
  if (present) {
    EXPECT_EQ(ReadCode(present), presentBefore);
  }
  if (window) DestroyWindow(window);
  ASSERT_TRUE(FreeLibrary(api));
  EXPECT_EQ(GetModuleHandleW(r.module), nullptr) << "a module reference was left behind";
}

INSTANTIATE_TEST_SUITE_P(Chain, D3DUnloadStages,
                         ::testing::Combine(::testing::ValuesIn(kRenderers),
                                            ::testing::Values(StageCase{"LoadOnly", 1}, StageCase{"AfterCreate", 2},
                                                              StageCase{"AfterPresent", 3})),
                         [](const ::testing::TestParamInfo<std::tuple<const D3DRenderer*, StageCase>>& info) {
                           return std::string(std::get<0>(info.param)->name) + "_" + std::get<1>(info.param).name;
                         });

}  // namespace
