// The registry every hook library places its hooks through, and the
// present-nesting guard: a refused hook counts as not placed, one call
// removes every placed hook (waiting for a transaction held elsewhere, and
// leaving out a removal that Latchkit refuses), and only the outermost
// present on a thread is told so.
#include <gtest/gtest.h>

#include <thread>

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
