// The registry every hook library places its hooks through, and the
// present-nesting guard: a refused hook counts as not placed, one call
// removes every placed hook (waiting for a transaction held elsewhere, and
// leaving out a removal that Latchkit refuses), and only the outermost
// present on a thread is told so.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <thread>

#include "fallback_notes.h"
#include "hook_registry.h"
#include "latchkit.h"
#include "present_nesting.h"

extern "C" {
// Too short to hold a jump, with code right after it: always refused.
int WINAPI TooShortToHook();
int WINAPI CodeAfterTooShort();
// Long enough to hook.
int WINAPI Hookable(int value);
int WINAPI AlsoHookable(int value);
}

asm(R"(
  .text
  .globl _TooShortToHook@0
_TooShortToHook@0:
  xorl %eax, %eax
  ret
  .globl _CodeAfterTooShort@0
_CodeAfterTooShort@0:
  movl $7, %eax
  ret
  .globl _Hookable@4
_Hookable@4:
  pushl %ebp
  movl %esp, %ebp
  movl 8(%ebp), %eax
  addl $1, %eax
  popl %ebp
  ret $4
  nop
  nop
  .globl _AlsoHookable@4
_AlsoHookable@4:
  pushl %ebp
  movl %esp, %ebp
  movl 8(%ebp), %eax
  addl $2, %eax
  popl %ebp
  ret $4
  nop
  nop
)");

namespace {

using ShortFn = int(WINAPI*)();
using HookableFn = int(WINAPI*)(int);

Stage<ShortFn> shortStage;
Stage<HookableFn> hookableStage;
Stage<HookableFn> alsoStage;

int WINAPI ShortDetour() { return 42; }
int WINAPI HookableDetour(int value) { return hookableStage.Real()(value) * 10; }
int WINAPI AlsoDetour(int value) { return alsoStage.Real()(value) * 100; }

void* Code(HookableFn function) { return reinterpret_cast<void*>(function); }

TEST(HookRegistry, RefusedHookCountsAsNotPlacedAndOneCallRemovesTheRest) {
  ASSERT_TRUE(Place(hookableStage, Code(&Hookable), &HookableDetour));
  EXPECT_EQ(Hookable(1), 20);
  // Placed once: a second call leaves the hook as it is.
  EXPECT_TRUE(Place(hookableStage, Code(&Hookable), &HookableDetour));
  EXPECT_EQ(Hookable(1), 20);

  EXPECT_FALSE(Place(shortStage, reinterpret_cast<void*>(&TooShortToHook), &ShortDetour));
  EXPECT_FALSE(shortStage.placed());
  EXPECT_EQ(TooShortToHook(), 0);
  EXPECT_EQ(CodeAfterTooShort(), 7);

  RemoveAllHooks();
  EXPECT_FALSE(hookableStage.placed());
  EXPECT_EQ(Hookable(1), 2);
  // Nothing left to remove: the call still ends its transaction.
  RemoveAllHooks();
  EXPECT_EQ(DetourTransactionBegin(), NO_ERROR);
  EXPECT_EQ(DetourTransactionAbort(), NO_ERROR);
}

// The first stage Latchkit refuses is kept in the fallback record with its
// name (cut to the field) and Latchkit's code; later refusals leave it.
TEST(HookRegistry, TheFirstRefusedStageIsNotedWithLatchkitsCode) {
  FallbackRecord record = {};
  fallbackRecord = &record;
  EXPECT_FALSE(Place(shortStage, reinterpret_cast<void*>(&TooShortToHook), &ShortDetour, "TooShortToHook"));
  EXPECT_STREQ(record.refusedStage, "TooShortToHook");
  EXPECT_EQ(record.refusedCode, ERROR_INVALID_BLOCK);
  EXPECT_FALSE(Place(shortStage, reinterpret_cast<void*>(&TooShortToHook), &ShortDetour, "Later"));
  EXPECT_STREQ(record.refusedStage, "TooShortToHook");

  struct Row {
    const char* name;
    const char* kept;
  } rows[] = {
      {nullptr, "a method"},
      {"AnExportWhoseNameIsLongerThanTheField", "AnExportWhoseNameIsLongerThanTh"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.kept);
    FallbackRecord fresh = {};
    fallbackRecord = &fresh;
    EXPECT_FALSE(Place(shortStage, reinterpret_cast<void*>(&TooShortToHook), &ShortDetour, row.name));
    EXPECT_STREQ(fresh.refusedStage, row.kept);
  }
  // A placed stage notes nothing.
  FallbackRecord placed = {};
  fallbackRecord = &placed;
  EXPECT_TRUE(Place(hookableStage, Code(&Hookable), &HookableDetour, "Hookable"));
  EXPECT_STREQ(placed.refusedStage, "");
  fallbackRecord = nullptr;
  RemoveAllHooks();
}

std::string FallbackFileBesideThis() {
  char path[MAX_PATH];
  const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
  std::string folder(path, length);
  return folder.substr(0, folder.find_last_of('\\') + 1) + kFallbackFileName;
}

std::string ReadWhole(const std::string& path) {
  std::string text;
  if (FILE* file = fopen(path.c_str(), "rb")) {
    char buffer[256];
    text.assign(buffer, fread(buffer, 1, sizeof buffer, file));
    fclose(file);
  }
  return text;
}

// The log's companion file is written beside the library once per open of
// the log and once per change of the record while the log is on; never
// with the log off.
TEST(FallbackFile, WrittenPerOpenOfTheLogAndPerChange) {
  const std::string path = FallbackFileBesideThis();
  DeleteFileA(path.c_str());
  PacingState state(kDefaultFrameRate);
  FallbackRecord record = {};
  fallbackRecord = &record;
  WriteFallbackFile(state);
  EXPECT_EQ(GetFileAttributesA(path.c_str()), INVALID_FILE_ATTRIBUTES) << "written with the log off";

  state.logStream = stdout;  // only a mark that the log is on
  state.logGeneration = 7;
  WriteFallbackFile(state);
  EXPECT_EQ(ReadWhole(path), "refused stage: none; frame text fallback: none\r\n");
  DeleteFileA(path.c_str());
  WriteFallbackFile(state);
  EXPECT_EQ(GetFileAttributesA(path.c_str()), INVALID_FILE_ATTRIBUTES) << "written again without a change";

  NoteFrameTextFallback(FrameTextFallback::kDeviceLost);
  WriteFallbackFile(state);
  EXPECT_EQ(ReadWhole(path), "refused stage: none; frame text fallback: device lost\r\n");
  DeleteFileA(path.c_str());
  state.logGeneration = 8;  // the log opened again
  WriteFallbackFile(state);
  EXPECT_EQ(ReadWhole(path), "refused stage: none; frame text fallback: device lost\r\n");
  fallbackRecord = nullptr;
  DeleteFileA(path.c_str());
}

// Another thread holds Latchkit's one transaction while the unload starts:
// the removal waits for it instead of leaving the hooks in place.
TEST(HookRegistry, RemovalWaitsForATransactionHeldElsewhere) {
  ASSERT_TRUE(Place(hookableStage, Code(&Hookable), &HookableDetour));
  HANDLE opened = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  std::thread holder([&] {
    EXPECT_EQ(DetourTransactionBegin(), NO_ERROR);
    SetEvent(opened);
    Sleep(100);
    DetourTransactionAbort();
  });
  ASSERT_EQ(WaitForSingleObject(opened, 10000), WAIT_OBJECT_0);
  RemoveAllHooks();
  holder.join();
  CloseHandle(opened);
  EXPECT_EQ(Hookable(1), 2);
}

// A hook someone else took off already cannot be removed again; the others
// still come off.
TEST(HookRegistry, ARefusedRemovalLeavesTheOthersToComeOff) {
  ASSERT_TRUE(Place(hookableStage, Code(&Hookable), &HookableDetour));
  ASSERT_TRUE(Place(alsoStage, Code(&AlsoHookable), &AlsoDetour));
  EXPECT_EQ(AlsoHookable(1), 300);
  ASSERT_EQ(DetourTransactionBegin(), NO_ERROR);
  DetourUpdateThread(GetCurrentThread());
  ASSERT_EQ(DetourDetach(&hookableStage.real, reinterpret_cast<void*>(&HookableDetour)), NO_ERROR);
  ASSERT_EQ(DetourTransactionCommit(), NO_ERROR);
  RemoveAllHooks();
  EXPECT_EQ(AlsoHookable(1), 3);
  EXPECT_EQ(Hookable(1), 2);
  EXPECT_FALSE(alsoStage.placed());
}

TEST(PresentNesting, OnlyTheOutermostPresentOnAThreadIsTold) {
  ASSERT_TRUE(PresentNesting::Open());
  {
    const PresentNesting outer;
    EXPECT_TRUE(outer.Outermost());
    {
      const PresentNesting inner;
      EXPECT_FALSE(inner.Outermost());
      // Another thread's present is its own outermost.
      bool otherOutermost = false;
      std::thread([&] { otherOutermost = PresentNesting().Outermost(); }).join();
      EXPECT_TRUE(otherOutermost);
    }
    const PresentNesting again;
    EXPECT_FALSE(again.Outermost());
  }
  EXPECT_TRUE(PresentNesting().Outermost());
  PresentNesting::Close();
  EXPECT_FALSE(PresentNesting::Ready());
}

}  // namespace
