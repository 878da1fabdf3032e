// Hooks on wine's own d3d9: Direct3DCreate9 and methods behind the
// IDirect3D9 method table, the way the hook library places them.
#include <windows.h>

#include <d3d9.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <cwchar>
#include <string>
#include <utility>
#include <vector>

#include "latchkit.h"

namespace {

constexpr size_t kReleaseSlot = 2;
constexpr size_t kGetAdapterCountSlot = 4;
constexpr size_t kCreateDeviceSlot = 16;

using Create9Fn = IDirect3D9*(WINAPI*)(UINT);
using GetAdapterCountFn = UINT(WINAPI*)(IDirect3D9*);
using ReleaseFn = ULONG(WINAPI*)(IDirect3D9*);

PVOID g_realCreate = nullptr;
PVOID g_realCount = nullptr;
PVOID g_realCreateDevice = nullptr;
int g_createCalls = 0;
int g_countCalls = 0;

IDirect3D9* WINAPI HookedCreate(UINT version) {
  ++g_createCalls;
  return reinterpret_cast<Create9Fn>(g_realCreate)(version);
}
UINT WINAPI HookedCount(IDirect3D9* self) {
  ++g_countCalls;
  return reinterpret_cast<GetAdapterCountFn>(g_realCount)(self);
}
HRESULT WINAPI HookedCreateDevice(IDirect3D9*, UINT, D3DDEVTYPE, HWND, DWORD, D3DPRESENT_PARAMETERS*,
                                  IDirect3DDevice9**) {
  return E_FAIL;  // never called here
}

void* Slot(IDirect3D9* object, size_t slot) { return (*reinterpret_cast<void***>(object))[slot]; }

struct Snapshot {
  uint8_t b[12];
  __attribute__((noinline)) explicit Snapshot(const void* f) {
    const volatile uint8_t* p = static_cast<const volatile uint8_t*>(f) - 5;
    for (size_t i = 0; i < sizeof b; ++i) b[i] = p[i];
  }
  bool operator==(const Snapshot& o) const { return std::memcmp(b, o.b, sizeof b) == 0; }
};

TEST(LatchkitWineD3D9, CreateAndMethodTableSlotsAreHookedAndRestored) {
  HMODULE d3d9 = LoadLibraryW(L"d3d9.dll");
  ASSERT_NE(d3d9, nullptr);
  auto create = reinterpret_cast<Create9Fn>(reinterpret_cast<void*>(GetProcAddress(d3d9, "Direct3DCreate9")));
  ASSERT_NE(create, nullptr);
  IDirect3D9* object = create(D3D_SDK_VERSION);
  ASSERT_NE(object, nullptr);
  const UINT adapters = reinterpret_cast<GetAdapterCountFn>(Slot(object, kGetAdapterCountSlot))(object);

  g_realCreate = reinterpret_cast<PVOID>(create);
  g_realCount = Slot(object, kGetAdapterCountSlot);
  g_realCreateDevice = Slot(object, kCreateDeviceSlot);
  const Snapshot createBefore(g_realCreate), countBefore(g_realCount), deviceBefore(g_realCreateDevice);
  const PVOID createOriginal = g_realCreate, countOriginal = g_realCount, deviceOriginal = g_realCreateDevice;

  ASSERT_EQ(DetourTransactionBegin(), NO_ERROR);
  EXPECT_EQ(DetourUpdateThread(GetCurrentThread()), NO_ERROR);
  EXPECT_EQ(DetourAttach(&g_realCreate, reinterpret_cast<PVOID>(HookedCreate)), NO_ERROR);
  EXPECT_EQ(DetourAttach(&g_realCount, reinterpret_cast<PVOID>(HookedCount)), NO_ERROR);
  EXPECT_EQ(DetourAttach(&g_realCreateDevice, reinterpret_cast<PVOID>(HookedCreateDevice)), NO_ERROR);
  ASSERT_EQ(DetourTransactionCommit(), NO_ERROR);

  // The method table itself is never written; the function behind it is.
  EXPECT_EQ(Slot(object, kCreateDeviceSlot), deviceOriginal);
  IDirect3D9* second = create(D3D_SDK_VERSION);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(g_createCalls, 1);
  EXPECT_EQ(reinterpret_cast<GetAdapterCountFn>(Slot(second, kGetAdapterCountSlot))(second), adapters);
  EXPECT_EQ(g_countCalls, 1);
  reinterpret_cast<ReleaseFn>(Slot(second, kReleaseSlot))(second);

  ASSERT_EQ(DetourTransactionBegin(), NO_ERROR);
  EXPECT_EQ(DetourUpdateThread(GetCurrentThread()), NO_ERROR);
  EXPECT_EQ(DetourDetach(&g_realCreateDevice, reinterpret_cast<PVOID>(HookedCreateDevice)), NO_ERROR);
  EXPECT_EQ(DetourDetach(&g_realCount, reinterpret_cast<PVOID>(HookedCount)), NO_ERROR);
  EXPECT_EQ(DetourDetach(&g_realCreate, reinterpret_cast<PVOID>(HookedCreate)), NO_ERROR);
  ASSERT_EQ(DetourTransactionCommit(), NO_ERROR);
  EXPECT_EQ(g_realCreate, createOriginal);
  EXPECT_EQ(g_realCount, countOriginal);
  EXPECT_EQ(g_realCreateDevice, deviceOriginal);
  EXPECT_TRUE(Snapshot(createOriginal) == createBefore);
  EXPECT_TRUE(Snapshot(countOriginal) == countBefore);
  EXPECT_TRUE(Snapshot(deviceOriginal) == deviceBefore);

  reinterpret_cast<GetAdapterCountFn>(Slot(object, kGetAdapterCountSlot))(object);
  EXPECT_EQ(g_countCalls, 1);
  reinterpret_cast<ReleaseFn>(Slot(object, kReleaseSlot))(object);
  FreeLibrary(d3d9);
}

}  // namespace

namespace {

using CountFn = LONG(WINAPI*)();

TEST(LatchkitWineD3D9, HooksPlacedAndRemovedInDllMainUnderTheLoaderLock) {
  HMODULE d3d9 = LoadLibraryW(L"d3d9.dll");
  ASSERT_NE(d3d9, nullptr);
  auto create = reinterpret_cast<Create9Fn>(reinterpret_cast<void*>(GetProcAddress(d3d9, "Direct3DCreate9")));
  ASSERT_NE(create, nullptr);
  const Snapshot before(reinterpret_cast<void*>(create));

  HMODULE fixture = LoadLibraryW(L"latchkit_dllmain_fixture.dll");
  ASSERT_NE(fixture, nullptr);
  auto calls = reinterpret_cast<CountFn>(reinterpret_cast<void*>(GetProcAddress(fixture, "FixtureCalls@0")));
  auto attachResult =
      reinterpret_cast<CountFn>(reinterpret_cast<void*>(GetProcAddress(fixture, "FixtureAttachResult@0")));
  ASSERT_NE(calls, nullptr);
  ASSERT_NE(attachResult, nullptr);
  EXPECT_EQ(attachResult(), NO_ERROR);
  EXPECT_FALSE(Snapshot(reinterpret_cast<void*>(create)) == before);
  IDirect3D9* object = create(D3D_SDK_VERSION);
  ASSERT_NE(object, nullptr);
  EXPECT_EQ(calls(), 1);
  reinterpret_cast<ReleaseFn>(Slot(object, kReleaseSlot))(object);

  ASSERT_TRUE(FreeLibrary(fixture));
  // The detour's code is gone with the library: only restored bytes make this call safe.
  EXPECT_TRUE(Snapshot(reinterpret_cast<void*>(create)) == before);
  object = create(D3D_SDK_VERSION);
  ASSERT_NE(object, nullptr);
  reinterpret_cast<ReleaseFn>(Slot(object, kReleaseSlot))(object);
  FreeLibrary(d3d9);
}

}  // namespace

namespace {

// A detour for any function: it passes every register and argument on to the
// continuation, so hooks on system functions the test itself uses stay harmless.
extern "C" void PassThroughDetour() asm("PassThroughDetour");
extern "C" PVOID g_passThroughReal asm("g_passThroughReal");
PVOID g_passThroughReal = nullptr;
asm(".text\n"
    "PassThroughDetour:\n"
    "  jmp *g_passThroughReal\n");  // FF 25 disp32: jmp [g_passThroughReal]

struct NamedCode {
  std::vector<std::pair<std::string, void*>> exports;
};

bool IsCode(const void* p) {
  MEMORY_BASIC_INFORMATION mbi;
  if (VirtualQuery(p, &mbi, sizeof mbi) == 0 || mbi.State != MEM_COMMIT) return false;
  return (mbi.Protect & (PAGE_EXECUTE | PAGE_EXECUTE_READ | PAGE_EXECUTE_READWRITE | PAGE_EXECUTE_WRITECOPY)) != 0;
}

BOOL CALLBACK CollectNamedCode(PVOID context, ULONG, LPCSTR name, PVOID code) {
  if (name != nullptr && code != nullptr && IsCode(code))
    static_cast<NamedCode*>(context)->exports.emplace_back(name, code);
  return TRUE;
}

// Every named code export of four of wine's system libraries, one transaction
// each: hooked, then removed, with every byte around it back as it was.
TEST(LatchkitWineExports, EveryNamedCodeExportIsHookedAndRestoredByteForByte) {
  size_t total = 0, hooked = 0;
  for (const wchar_t* dll : {L"d3d9.dll", L"user32.dll", L"gdi32.dll", L"kernel32.dll"}) {
    HMODULE module = LoadLibraryW(dll);
    ASSERT_NE(module, nullptr);
    NamedCode named;
    ASSERT_TRUE(DetourEnumerateExports(module, &named, CollectNamedCode));
    size_t dllHooked = 0;
    for (const auto& [name, code] : named.exports) {
      SCOPED_TRACE(name);
      uint8_t before[48], after[48];
      std::memcpy(before, static_cast<uint8_t*>(code) - 8, sizeof(before));
      g_passThroughReal = code;
      ASSERT_EQ(DetourTransactionBegin(), NO_ERROR);
      DetourUpdateThread(GetCurrentThread());
      const LONG attach = DetourAttach(&g_passThroughReal, reinterpret_cast<PVOID>(PassThroughDetour));
      const LONG commit = DetourTransactionCommit();
      EXPECT_EQ(attach, commit);
      if (commit != NO_ERROR) {
        char reason[128];
        LatchkitLastRefusal(reason, sizeof(reason));
        std::string bytes;
        for (size_t i = 8; i < 24; ++i) {
          char hex[4];
          std::snprintf(hex, sizeof(hex), " %02X", before[i]);
          bytes += hex;
        }
        ADD_FAILURE() << "refused (" << commit << "): " << reason << ";" << bytes;
        continue;
      }
      ASSERT_EQ(DetourTransactionBegin(), NO_ERROR);
      DetourUpdateThread(GetCurrentThread());
      EXPECT_EQ(DetourDetach(&g_passThroughReal, reinterpret_cast<PVOID>(PassThroughDetour)), NO_ERROR);
      ASSERT_EQ(DetourTransactionCommit(), NO_ERROR);
      EXPECT_EQ(g_passThroughReal, code);
      std::memcpy(after, static_cast<uint8_t*>(code) - 8, sizeof(after));
      EXPECT_EQ(std::memcmp(before, after, sizeof(before)), 0);
      ++dllHooked;
    }
    std::printf("%ls: %zu of %zu named code exports hooked and restored\n", dll, dllHooked, named.exports.size());
    total += named.exports.size();
    hooked += dllHooked;
  }
  std::printf("all four: %zu of %zu\n", hooked, total);
  EXPECT_EQ(hooked, total);
}

// The C runtimes' _chkesp (jne +1; ret; push ebp; mov ebp, esp; ...): its
// jne reaches past the ret, so the code after it is the function's and moves.
TEST(LatchkitWineExports, TheRuntimesChkespIsHookedAndRestored) {
  size_t seen = 0;
  for (const wchar_t* dll : {L"msvcrt.dll", L"msvcr70.dll", L"msvcr71.dll", L"msvcr80.dll", L"msvcr90.dll",
                             L"msvcr100.dll", L"msvcr110.dll", L"msvcr120.dll", L"msvcrtd.dll", L"ucrtbase.dll"}) {
    SCOPED_TRACE(std::string(dll, dll + wcslen(dll)));
    HMODULE module = LoadLibraryW(dll);
    if (module == nullptr) continue;
    void* code = reinterpret_cast<void*>(GetProcAddress(module, "_chkesp"));
    const uint8_t shape[] = {0x75, 0x01, 0xC3};
    if (code == nullptr || std::memcmp(code, shape, sizeof shape) != 0) continue;
    ++seen;
    uint8_t before[48], after[48];
    std::memcpy(before, static_cast<uint8_t*>(code) - 8, sizeof(before));
    g_passThroughReal = code;
    ASSERT_EQ(DetourTransactionBegin(), NO_ERROR);
    DetourUpdateThread(GetCurrentThread());
    EXPECT_EQ(DetourAttach(&g_passThroughReal, reinterpret_cast<PVOID>(PassThroughDetour)), NO_ERROR);
    ASSERT_EQ(DetourTransactionCommit(), NO_ERROR);
    EXPECT_NE(g_passThroughReal, code);
    ASSERT_EQ(DetourTransactionBegin(), NO_ERROR);
    DetourUpdateThread(GetCurrentThread());
    EXPECT_EQ(DetourDetach(&g_passThroughReal, reinterpret_cast<PVOID>(PassThroughDetour)), NO_ERROR);
    ASSERT_EQ(DetourTransactionCommit(), NO_ERROR);
    std::memcpy(after, static_cast<uint8_t*>(code) - 8, sizeof(after));
    EXPECT_EQ(std::memcmp(before, after, sizeof(before)), 0);
  }
  std::printf("_chkesp of that shape hooked and restored in %zu runtimes\n", seen);
  if (seen == 0) GTEST_SKIP() << "no runtime here has _chkesp of that shape";
}

}  // namespace
