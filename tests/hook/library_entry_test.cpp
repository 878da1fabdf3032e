// The entry and the exports every hook library shares, loaded as the
// launcher loads it.
#include <gtest/gtest.h>

#include <string>

#include "chain_harness.h"
#include "d3d_renderer.h"
#include "hook_probe.h"

namespace {

class HookLibraryExports : public ::testing::TestWithParam<const char*> {};

TEST_P(HookLibraryExports, ExportCallbackAtOrdinalOneSetsTheFlagForOrdinalOneOnly) {
  GameFolder folder(GetParam());
  ASSERT_TRUE(folder.ok());
  HMODULE hook = LoadLibraryA(folder.HookPath().c_str());
  ASSERT_NE(hook, nullptr);
  FARPROC first = GetProcAddress(hook, MAKEINTRESOURCEA(kExportCallbackOrdinal));
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first, GetProcAddress(hook, "ExportCallback"));
  EXPECT_EQ(GetProcAddress(hook, MAKEINTRESOURCEA(kTimerEventOrdinal)), GetProcAddress(hook, kTimerEventName));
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

INSTANTIATE_TEST_SUITE_P(Libraries, HookLibraryExports,
                         ::testing::Values("Pacemark_D3D9.dll", "Pacemark_D3D8.dll", "Pacemark_OGL.dll",
                                           "Pacemark_D3D10.dll"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           const std::string name = info.param;
                           return name.substr(0, name.find('.'));
                         });

class HookLibraryEntry : public ::testing::TestWithParam<const D3DRenderer*> {};

// Thread notifications are switched off at attach; should they come, they
// change nothing and the library stays loaded.
TEST_P(HookLibraryEntry, ThreadNotificationsDoNothing) {
  const D3DRenderer& r = *GetParam();
  GameFolder folder(r.library);
  ASSERT_TRUE(folder.ok());
  HMODULE hook = LoadLibraryA(folder.HookPath().c_str());
  ASSERT_NE(hook, nullptr);
  HMODULE api = GetModuleHandleW(r.module);
  ASSERT_NE(api, nullptr);
  const void* create = reinterpret_cast<void*>(GetProcAddress(api, r.createExport));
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

INSTANTIATE_TEST_SUITE_P(Renderers, HookLibraryEntry, ::testing::Values(&kD3D9Renderer, &kD3D8Renderer),
                         [](const ::testing::TestParamInfo<const D3DRenderer*>& info) {
                           return std::string(info.param->name);
                         });

}  // namespace
