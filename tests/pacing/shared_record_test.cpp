// The library's record, seen through its real section by two processes.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>

#include "pacemark_renderers.h"
#include "pacing_state.h"
#include "pe_section.h"
#include "shared_section.h"
#include "test_support.h"

// Every process that maps the section, of this build or another, reads the
// fields where they have always been. The 64-bit libraries have records of
// their own, laid out by the 64-bit compiler, which no 32-bit reader maps.
#ifndef _WIN64
static_assert(offsetof(PacingState, targetFps) == 0 && offsetof(PacingState, targetFrameMs) == 4 &&
              offsetof(PacingState, measuredFps) == 8 && offsetof(PacingState, framesInWindow) == 12 &&
              offsetof(PacingState, windowStartMs) == 16 && offsetof(PacingState, rateChangedAtMs) == 20 &&
              offsetof(PacingState, showFps) == 24 && offsetof(PacingState, clockMs) == 28 &&
              offsetof(PacingState, pacingOn) == 32 && offsetof(PacingState, counterFrequency) == 40 &&
              offsetof(PacingState, lastCounter) == 48 && offsetof(PacingState, logStream) == 56 &&
              offsetof(PacingState, overlayFont) == 60 && offsetof(PacingState, overlayWindow) == 64 &&
              offsetof(PacingState, keyLatch) == 68 && offsetof(PacingState, logGeneration) == 324 &&
              offsetof(PacingState, preciseOn) == 328 && offsetof(PacingState, capMilliFps) == 352 &&
              sizeof(PacingState) == 360);
static_assert(offsetof(PacingState, preciseSequence) + offsetof(PreciseSequence, milliFps) == 332 &&
              offsetof(PacingState, preciseSequence) + offsetof(PreciseSequence, deadline) == 336 &&
              offsetof(PacingState, preciseSequence) + offsetof(PreciseSequence, carry) == 344);
#endif
// The fallback record follows the record, which keeps its place.
static_assert(offsetof(SharedSection, record) == 0 && offsetof(SharedSection, fallback) == sizeof(PacingState));

namespace {

using TimerEventFn = void(WINAPI*)(uint32_t, int32_t);

std::string LibraryPath() { return BuiltFile(hook_libraries::kD3D9); }

PacingState* RecordOf(HMODULE module) {
  return static_cast<PacingState*>(SectionData(module, kSharedSectionName, sizeof(PacingState)));
}

FallbackRecord* FallbackOf(HMODULE module) {
  auto* section = static_cast<SharedSection*>(SectionData(module, kSharedSectionName, sizeof(SharedSection)));
  return section ? &section->fallback : nullptr;
}

struct Library {
  HMODULE module = LoadLibraryA(LibraryPath().c_str());
  ~Library() {
    if (module) FreeLibrary(module);
  }
  TimerEventFn timerEvent() const {
    return reinterpret_cast<TimerEventFn>(reinterpret_cast<void*>(GetProcAddress(module, "TimerEvent")));
  }
};

// Child: loads the library (a second construction), reports what it saw,
// then sends a command of its own.
int RunChild() {
  Library library;
  PacingState* record = library.module ? RecordOf(library.module) : nullptr;
  if (!record || !library.timerEvent()) return 1;
  if (record->targetFps != 30 || record->clockMs != 0) return 2;
  if (record->rateChangedAtMs != 4321) return 3;
  library.timerEvent()(CMD_SET_RATE, 45);
  library.timerEvent()(CMD_DISPLAY_OFF, 0);
  return 0;
}

}  // namespace

TEST(SharedRecord, SectionHoldsTheRecordAloneAndIsShared) {
  HMODULE module = LoadLibraryExA(LibraryPath().c_str(), nullptr, DONT_RESOLVE_DLL_REFERENCES);
  ASSERT_NE(module, nullptr);
  const IMAGE_SECTION_HEADER* section = FindSection(module, kSharedSectionName);
  ASSERT_NE(section, nullptr);
  EXPECT_EQ(section->Characteristics,
            DWORD{IMAGE_SCN_CNT_INITIALIZED_DATA | IMAGE_SCN_MEM_READ | IMAGE_SCN_MEM_WRITE | IMAGE_SCN_MEM_SHARED});
  EXPECT_EQ(section->Misc.VirtualSize, sizeof(SharedSection));
  FreeLibrary(module);
}

TEST(SharedRecord, ExportsAtTheirOrdinals) {
  Library library;
  ASSERT_NE(library.module, nullptr);
  EXPECT_NE(GetProcAddress(library.module, MAKEINTRESOURCEA(1)), nullptr);
  EXPECT_EQ(GetProcAddress(library.module, MAKEINTRESOURCEA(1)), GetProcAddress(library.module, "ExportCallback"));
  EXPECT_EQ(GetProcAddress(library.module, MAKEINTRESOURCEA(2)), GetProcAddress(library.module, "TimerEvent"));
  EXPECT_EQ(GetProcAddress(library.module, "_TimerEvent@8"), nullptr);  // undecorated only
}

// A load in another process (as the launcher's, after the game's hooks were
// placed) constructs the record again, but leaves the fallback noted so far.
TEST(SharedRecord, CommandsCrossProcessesAndALoadResetsAllButRateChangeAndFallback) {
  Library library;
  ASSERT_NE(library.module, nullptr);
  PacingState* record = RecordOf(library.module);
  ASSERT_NE(record, nullptr);
  FallbackRecord* fallback = FallbackOf(library.module);
  ASSERT_NE(fallback, nullptr);
  memcpy(fallback->refusedStage, "Present", sizeof "Present");
  fallback->refusedCode = ERROR_INVALID_BLOCK;
  fallback->frameTextFallback = static_cast<uint8_t>(FrameTextFallback::kFormat);
  library.timerEvent()(CMD_SET_RATE, 60);
  record->rateChangedAtMs = 4321;
  record->clockMs = 777;

  char exe[MAX_PATH];
  GetModuleFileNameA(nullptr, exe, MAX_PATH);
  std::string command = std::string("\"") + exe + "\" --record-child";
  STARTUPINFOA si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  ASSERT_TRUE(CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
  ASSERT_EQ(WaitForSingleObject(pi.hProcess, 30000), WAIT_OBJECT_0);
  DWORD code = 99;
  GetExitCodeProcess(pi.hProcess, &code);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  EXPECT_EQ(code, 0u) << "1: no record, 2: not reset, 3: rateChangedAtMs lost";

  EXPECT_EQ(record->targetFps, 45);
  EXPECT_EQ(record->targetFrameMs, 22);
  EXPECT_EQ(record->showFps, 0);
  EXPECT_EQ(record->clockMs, 0);
  EXPECT_EQ(record->rateChangedAtMs, 4321);
  EXPECT_STREQ(fallback->refusedStage, "Present");
  EXPECT_EQ(fallback->refusedCode, ERROR_INVALID_BLOCK);
  EXPECT_EQ(fallback->frameTextFallback, static_cast<uint8_t>(FrameTextFallback::kFormat));
  *fallback = {};
}

int main(int argc, char** argv) {
  if (argc == 2 && std::string(argv[1]) == "--record-child") return RunChild();
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
