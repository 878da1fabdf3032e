// Placing a stage of a hook chain: a hook the hooking library refuses counts
// as not placed, so that the unload's removal of the others still succeeds.
#include <gtest/gtest.h>

#include "hook_library.h"

extern "C" {
// Too short to hold a jump, with code right after it: always refused.
int WINAPI TooShortToHook();
int WINAPI CodeAfterTooShort();
// Long enough to hook.
int WINAPI Hookable(int value);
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
)");

namespace {

using ShortFn = int(WINAPI*)();
using HookableFn = int(WINAPI*)(int);

ShortFn realShort = nullptr;
HookableFn realHookable = nullptr;

int WINAPI ShortDetour() { return 42; }
int WINAPI HookableDetour(int value) { return realHookable(value) * 10; }

TEST(HookStage, RefusedHookCountsAsNotPlacedAndUnloadStillRemovesTheRest) {
  realHookable = &Hookable;
  ASSERT_TRUE(AttachOne(&realHookable, &HookableDetour));
  EXPECT_EQ(Hookable(1), 20);

  realShort = &TooShortToHook;
  EXPECT_FALSE(AttachOne(&realShort, &ShortDetour));
  EXPECT_EQ(realShort, nullptr);
  EXPECT_EQ(TooShortToHook(), 0);
  EXPECT_EQ(CodeAfterTooShort(), 7);

  // As at unload: every stage in one transaction.
  DetourTransactionBegin();
  DetourUpdateThread(GetCurrentThread());
  DetachOne(&realShort, &ShortDetour);
  DetachOne(&realHookable, &HookableDetour);
  EXPECT_EQ(DetourTransactionCommit(), NO_ERROR);
  EXPECT_EQ(Hookable(1), 2);
}

}  // namespace
