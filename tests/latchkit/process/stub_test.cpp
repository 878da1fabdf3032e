// The loader stub's machine code, run in this process on a thread of its own
// with this process's system functions: the handshake, the loads, the registers
// handed on to the entry point, and the ways it gives up.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "process_fixture.h"
#include "process_stub.h"

extern "C" {
void RunThroughStub(void* stub);
void StubEntry();
extern uint32_t stubSeen[9];
extern uint32_t stubCallerEsp;
}

namespace {

using latchkit::LoaderStubData;

constexpr uint32_t kCarryFlag = 0x1, kDirectionFlag = 0x400;
constexpr DWORD kWaitMs = 10000;

DWORD g_exitCode;

void WINAPI NoSleep(DWORD) {}
void WINAPI RecordExit(UINT code) {
  g_exitCode = code;
  ExitThread(0);
}

DWORD WINAPI RunStub(LPVOID stub) {
  RunThroughStub(stub);
  return 0;
}

uint32_t Address(const void* p) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)); }

// The stub and its record in two pages, as the creator lays them out in a child.
class Stub {
 public:
  explicit Stub(const std::string& path) : path_(path) {
    block_ = static_cast<uint8_t*>(VirtualAlloc(nullptr, 0x2000, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
    data_ = reinterpret_cast<LoaderStubData*>(block_ + 0x1000);
    const size_t codeSize = latchkit::BuildLoaderStub(Address(data_), 1, block_);
    EXPECT_GT(codeSize, 0u);
    DWORD old;
    VirtualProtect(block_, 0x1000, PAGE_EXECUTE_READ, &old);
    FlushInstructionCache(GetCurrentProcess(), block_, 0x1000);
    data_->entry = Address(reinterpret_cast<const void*>(StubEntry));
    data_->paths[0] = Address(path_.c_str());
    std::memset(stubSeen, 0, sizeof(stubSeen));
    g_exitCode = 0xdeadbeef;
  }
  ~Stub() {
    if (thread_) {
      WaitForSingleObject(thread_, kWaitMs);
      CloseHandle(thread_);
    }
    VirtualFree(block_, 0, MEM_RELEASE);
  }
  Stub(const Stub&) = delete;
  Stub& operator=(const Stub&) = delete;

  void Start() {
    thread_ = CreateThread(nullptr, 0, RunStub, block_, 0, nullptr);
    ASSERT_NE(thread_, nullptr);
  }
  // What the creator writes once the stub has arrived. Without realSleep the
  // stub's waits for its creator run out at once.
  void GiveFunctions(bool realSleep) {
    HMODULE kernel32 = GetModuleHandleA("kernel32.dll");
    data_->loadLibraryA = Address(reinterpret_cast<const void*>(GetProcAddress(kernel32, "LoadLibraryA")));
    data_->getLastError = Address(reinterpret_cast<const void*>(GetProcAddress(kernel32, "GetLastError")));
    data_->sleep = Address(realSleep ? reinterpret_cast<const void*>(GetProcAddress(kernel32, "Sleep"))
                                     : reinterpret_cast<const void*>(NoSleep));
    data_->exitProcess = Address(reinterpret_cast<const void*>(RecordExit));
  }
  bool WaitForState(uint32_t state) {
    for (DWORD start = GetTickCount(); GetTickCount() - start < kWaitMs; Sleep(1))
      if (data_->state == state) return true;
    return false;
  }
  bool Ended() { return WaitForSingleObject(thread_, kWaitMs) == WAIT_OBJECT_0; }
  LoaderStubData* data() { return data_; }

 private:
  std::string path_;
  uint8_t* block_;
  LoaderStubData* data_;
  HANDLE thread_ = nullptr;
};

TEST(LoaderStub, LoadsThenEntersWithTheRegistersItWasGiven) {
  Stub stub(lkprocess::BinPath("lkprocess_lib_a.dll"));
  ASSERT_EQ(GetModuleHandleA("lkprocess_lib_a.dll"), nullptr);
  stub.Start();
  ASSERT_TRUE(stub.WaitForState(latchkit::kStubReached));
  stub.GiveFunctions(true);
  stub.data()->command = latchkit::kStubLoad;
  ASSERT_TRUE(stub.WaitForState(latchkit::kStubLoaded));
  HMODULE library = GetModuleHandleA("lkprocess_lib_a.dll");
  ASSERT_NE(library, nullptr);
  EXPECT_EQ(stub.data()->modules[0], Address(library));
  EXPECT_EQ(stubSeen[0], 0u) << "the entry point must wait for the word to run";
  stub.data()->command = latchkit::kStubRun;
  ASSERT_TRUE(stub.Ended());
  const uint32_t expected[] = {0x11111111,    0x22222222, 0x33333333, 0x44444444,
                               stubCallerEsp, 0x55555555, 0x66666666, 0x77777777};
  const char* names[] = {"eax", "ecx", "edx", "ebx", "esp", "ebp", "esi", "edi"};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(stubSeen[i], expected[i]) << names[i];
  EXPECT_TRUE(stubSeen[8] & kCarryFlag) << "flags must come through";
  EXPECT_FALSE(stubSeen[8] & kDirectionFlag);
  EXPECT_EQ(g_exitCode, 0xdeadbeefu);
  FreeLibrary(library);
}

TEST(LoaderStub, GivesUpWithoutEverEnteringTheProgram) {
  struct Case {
    const char* label;
    std::string path;
    uint32_t exitCode;
    uint32_t state;
    uint32_t error;
  } cases[] = {
      {"library fails to load", lkprocess::BinPath("lkprocess_missing.dll"), latchkit::kExitLibraryLoadFailed,
       latchkit::kStubFailed, ERROR_MOD_NOT_FOUND},
      {"creator never says run", lkprocess::BinPath("lkprocess_lib_b.dll"), latchkit::kExitCreatorGone,
       latchkit::kStubLoaded, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Stub stub(c.path);
    stub.Start();
    ASSERT_TRUE(stub.WaitForState(latchkit::kStubReached));
    stub.GiveFunctions(false);
    stub.data()->command = latchkit::kStubLoad;
    ASSERT_TRUE(stub.Ended());
    EXPECT_EQ(g_exitCode, c.exitCode);
    EXPECT_EQ(stub.data()->state, c.state);
    EXPECT_EQ(stub.data()->error, c.error);
    EXPECT_EQ(stubSeen[0], 0u) << "the entry point must never run";
  }
  if (HMODULE library = GetModuleHandleA("lkprocess_lib_b.dll")) FreeLibrary(library);
}

}  // namespace
