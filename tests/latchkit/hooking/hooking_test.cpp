// Hooks placed and removed through Latchkit.dll on hand-written prologues:
// each checked before, while placed and after removal.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>

#include "fixtures.h"
#include "hooking_steps.h"
#include "latchkit.h"

namespace {

using hooking::Attach;
using hooking::Bytes;
using hooking::Change;
using hooking::Detach;
using hooking::Detour;
using hooking::DetourA;
using hooking::DetourB;
using hooking::g_detourCalls;
using hooking::g_order;
using hooking::g_real;
using hooking::g_realA;
using hooking::g_realB;
using hooking::kDetourMark;

TEST(LatchkitHooking, EachPrologueIsHookedWhilePlacedAndRestoredAfter) {
  const hooking::HookableCase cases[] = {
      {"hot patch, int3 padding", fixture_hot_int3, fixture_hot_int3, 5, 105},
      {"hot patch, nop padding", fixture_hot_nop, fixture_hot_nop, 5, 115},
      {"push ebp; mov ebp, esp", fixture_frame, fixture_frame, 5, 205},
      {"sub esp, imm32", fixture_sub_esp, fixture_sub_esp, 5, 305},
      {"call rel32 in moved bytes", fixture_call, fixture_call, 5, 405},
      {"jcc rel8 in moved bytes, not taken", fixture_jcc, fixture_jcc, 5, 505},
      {"jcc rel8 in moved bytes, taken", fixture_jcc, fixture_jcc, 0, -1},
      {"starts with jmp rel32", fixture_jmp, fixture_jmp_target, 5, 605},
      {"import stub jmp [mem]", fixture_stub, fixture_stub_target, 5, 705},
      {"hot-patched by someone else", fixture_foreign_hot, fixture_jmp_target, 5, 605},
      // The moved branches keep to their moved copies: the loop and the jump over the ret.
      {"branch back into moved bytes", fixture_branch_back, fixture_branch_back, 5, 0},
      {"branch over a ret within the patch (_chkesp)", fixture_over_ret, fixture_over_ret, 5, 105},
  };
  for (const auto& c : cases) hooking::CheckHookedWhilePlacedAndRestoredAfter(c);
}

// A function shorter than the jump is hooked when padding follows it (int3,
// nop, the assembler's multi-byte nops) to make up the 5 bytes, never when
// too little padding or other code does.
TEST(LatchkitHooking, ShortFunctionsUseThePaddingAfterThem) {
  const struct {
    const char* shape;
    FixtureFn fixture;
    int expected;  // for input 5; 0 for a refused one
    LONG error;
  } cases[] = {
      {"4 bytes, int3 padding to spare", fixture_short_int3, 12, NO_ERROR},
      {"4 bytes, exactly one nop, then code", fixture_short_nop, 13, NO_ERROR},
      {"3 bytes, lea esi, [esi+0] after", fixture_short_lea_padding, 0, NO_ERROR},
      {"3 bytes, one int3 only, then code", fixture_short_little_padding, 0, ERROR_INVALID_BLOCK},
      {"3 bytes, code right after", fixture_short, 0, ERROR_INVALID_BLOCK},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shape);
    const Bytes before(reinterpret_cast<void*>(c.fixture));
    g_real = reinterpret_cast<PVOID>(c.fixture);
    g_detourCalls = 0;
    ASSERT_EQ(Attach(&g_real, reinterpret_cast<PVOID>(Detour)), c.error);
    if (c.error != NO_ERROR) {
      EXPECT_EQ(g_real, reinterpret_cast<PVOID>(c.fixture));
      EXPECT_TRUE(Bytes(reinterpret_cast<void*>(c.fixture)) == before);
      continue;
    }
    EXPECT_EQ(c.fixture(5), c.expected + kDetourMark);
    EXPECT_EQ(reinterpret_cast<FixtureFn>(g_real)(5), c.expected);
    EXPECT_EQ(g_detourCalls, 1);
    ASSERT_EQ(Detach(&g_real, reinterpret_cast<PVOID>(Detour)), NO_ERROR);
    EXPECT_TRUE(Bytes(reinterpret_cast<void*>(c.fixture)) == before);
    EXPECT_EQ(c.fixture(5), c.expected);
  }
}

// A good prologue, but in a read-write data section (after room for the
// bytes the checks read before a function).
uint8_t g_dataPage[32] = {0, 0, 0, 0, 0,    0,    0,    0,    0,    0,    0,    0,
                          0, 0, 0, 0, 0x55, 0x89, 0xE5, 0x8D, 0x41, 0x01, 0x5D, 0xC3};
uint8_t* const g_codeInData = g_dataPage + 16;
void* volatile g_nullCell = nullptr;
uint8_t* g_stubToNull = [] {
  // FF 25 disp32: jmp [g_nullCell], in executable memory.
  auto* page = static_cast<uint8_t*>(VirtualAlloc(nullptr, 4096, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
  uint8_t* stub = page + 16;  // room for the bytes the checks read before a function
  stub[0] = 0xFF;
  stub[1] = 0x25;
  void* volatile* cell = &g_nullCell;
  std::memcpy(stub + 2, &cell, 4);
  DWORD old;
  VirtualProtect(page, 4096, PAGE_EXECUTE_READ, &old);
  return stub;
}();

TEST(LatchkitHooking, WhatCannotMoveSafelyIsRefusedAndLeftAlone) {
  const hooking::RefusedCase cases[] = {
      {"ends before five bytes", fixture_short, ERROR_INVALID_BLOCK,
       "function too short for a jump, no padding after it"},
      {"short jump into its own code", fixture_short_jump, ERROR_INVALID_BLOCK,
       "function too short for a jump, no padding after it"},
      {"jecxz in moved bytes", fixture_jecxz, ERROR_NOT_SUPPORTED, "loop or jecxz in the bytes to move"},
      // What follows the ret is reached only from past the patch: not known to be the function's.
      {"ret in moved bytes, code after it reached from beyond", fixture_over_ret_far, ERROR_INVALID_BLOCK,
       "function too short for a jump, no padding after it"},
      {"invalid opcode", fixture_invalid, ERROR_INVALID_DATA, "unknown instruction"},
      {"code in data memory, not executable", reinterpret_cast<FixtureFn>(g_codeInData), ERROR_INVALID_ADDRESS,
       "target leads to no executable code"},
      {"import stub whose cell is null", reinterpret_cast<FixtureFn>(g_stubToNull), ERROR_INVALID_ADDRESS,
       "target leads to no executable code"},
  };
  for (const auto& c : cases) hooking::CheckRefusedAndLeftAlone(c);
}

TEST(LatchkitTransaction, OneFailedRequestMeansNothingIsApplied) {
  const Bytes hotBefore(reinterpret_cast<void*>(fixture_hot_int3));
  const Bytes frameBefore(reinterpret_cast<void*>(fixture_frame));
  g_realA = reinterpret_cast<PVOID>(fixture_hot_int3);
  g_realB = reinterpret_cast<PVOID>(fixture_frame);
  PVOID shortOne = reinterpret_cast<PVOID>(fixture_short);
  ASSERT_EQ(DetourTransactionBegin(), NO_ERROR);
  EXPECT_EQ(DetourUpdateThread(GetCurrentThread()), NO_ERROR);
  EXPECT_EQ(DetourAttach(&g_realA, reinterpret_cast<PVOID>(DetourA)), NO_ERROR);
  EXPECT_EQ(DetourAttach(&shortOne, reinterpret_cast<PVOID>(Detour)), ERROR_INVALID_BLOCK);
  EXPECT_EQ(DetourAttach(&g_realB, reinterpret_cast<PVOID>(DetourB)), NO_ERROR);
  EXPECT_EQ(DetourTransactionCommit(), ERROR_INVALID_BLOCK);
  EXPECT_EQ(g_realA, reinterpret_cast<PVOID>(fixture_hot_int3));
  EXPECT_EQ(g_realB, reinterpret_cast<PVOID>(fixture_frame));
  EXPECT_EQ(shortOne, reinterpret_cast<PVOID>(fixture_short));
  EXPECT_TRUE(Bytes(reinterpret_cast<void*>(fixture_hot_int3)) == hotBefore);
  EXPECT_TRUE(Bytes(reinterpret_cast<void*>(fixture_frame)) == frameBefore);
  // The failed transaction has ended; a new one applies both requests.
  ASSERT_EQ(DetourTransactionBegin(), NO_ERROR);
  EXPECT_EQ(DetourAttach(&g_realA, reinterpret_cast<PVOID>(DetourA)), NO_ERROR);
  EXPECT_EQ(DetourAttach(&g_realB, reinterpret_cast<PVOID>(DetourB)), NO_ERROR);
  ASSERT_EQ(DetourTransactionCommit(), NO_ERROR);
  EXPECT_EQ(fixture_hot_int3(1), 101 + 10 * kDetourMark);
  EXPECT_EQ(fixture_frame(1), 201 + 20 * kDetourMark);
  // A detach that names no attached pair fails the transaction and undoes nothing.
  ASSERT_EQ(DetourTransactionBegin(), NO_ERROR);
  EXPECT_EQ(DetourDetach(&g_realA, reinterpret_cast<PVOID>(DetourA)), NO_ERROR);
  EXPECT_EQ(DetourDetach(&g_realB, reinterpret_cast<PVOID>(DetourA)), ERROR_NOT_FOUND);
  EXPECT_EQ(DetourTransactionCommit(), ERROR_NOT_FOUND);
  EXPECT_EQ(fixture_hot_int3(1), 101 + 10 * kDetourMark);
  EXPECT_EQ(fixture_frame(1), 201 + 20 * kDetourMark);
  ASSERT_EQ(DetourTransactionBegin(), NO_ERROR);
  EXPECT_EQ(DetourDetach(&g_realA, reinterpret_cast<PVOID>(DetourA)), NO_ERROR);
  EXPECT_EQ(DetourDetach(&g_realB, reinterpret_cast<PVOID>(DetourB)), NO_ERROR);
  ASSERT_EQ(DetourTransactionCommit(), NO_ERROR);
  EXPECT_EQ(g_realA, reinterpret_cast<PVOID>(fixture_hot_int3));
  EXPECT_EQ(g_realB, reinterpret_cast<PVOID>(fixture_frame));
  EXPECT_TRUE(Bytes(reinterpret_cast<void*>(fixture_hot_int3)) == hotBefore);
  EXPECT_TRUE(Bytes(reinterpret_cast<void*>(fixture_frame)) == frameBefore);
}

TEST(LatchkitRefusal, ReasonIsKeptUntilTheNextRefusalAndCutToTheBuffer) {
  PVOID pointer = reinterpret_cast<PVOID>(fixture_jecxz);
  ASSERT_EQ(DetourTransactionBegin(), NO_ERROR);
  EXPECT_EQ(DetourAttach(&pointer, reinterpret_cast<PVOID>(Detour)), ERROR_NOT_SUPPORTED);
  EXPECT_EQ(DetourTransactionAbort(), NO_ERROR);
  // A request that succeeds leaves the last refusal as it was.
  PVOID good = reinterpret_cast<PVOID>(fixture_frame);
  ASSERT_EQ(Attach(&good, reinterpret_cast<PVOID>(Detour)), NO_ERROR);
  ASSERT_EQ(Detach(&good, reinterpret_cast<PVOID>(Detour)), NO_ERROR);
  char small[5] = {'s', 'e', 'n', 't', 'l'};
  EXPECT_EQ(LatchkitLastRefusal(small, sizeof(small)), ERROR_NOT_SUPPORTED);
  EXPECT_STREQ(small, "loop");
  EXPECT_EQ(LatchkitLastRefusal(nullptr, 0), ERROR_NOT_SUPPORTED) << "the text is optional";
  // Outside a transaction, the refusal is the transaction's.
  char text[128];
  EXPECT_EQ(DetourAttach(&good, reinterpret_cast<PVOID>(Detour)), ERROR_INVALID_OPERATION);
  EXPECT_EQ(LatchkitLastRefusal(text, sizeof(text)), ERROR_INVALID_OPERATION);
  EXPECT_STREQ(text, "no transaction open on this thread, or one open already");
}

TEST(LatchkitTransaction, AbortDiscardsEveryRequest) {
  const Bytes before(reinterpret_cast<void*>(fixture_frame));
  g_realA = reinterpret_cast<PVOID>(fixture_frame);
  ASSERT_EQ(DetourTransactionBegin(), NO_ERROR);
  EXPECT_EQ(DetourAttach(&g_realA, reinterpret_cast<PVOID>(DetourA)), NO_ERROR);
  EXPECT_EQ(DetourTransactionAbort(), NO_ERROR);
  EXPECT_EQ(g_realA, reinterpret_cast<PVOID>(fixture_frame));
  EXPECT_TRUE(Bytes(reinterpret_cast<void*>(fixture_frame)) == before);
  EXPECT_EQ(fixture_frame(1), 201);
  EXPECT_EQ(DetourTransactionAbort(), ERROR_INVALID_OPERATION);
}

TEST(LatchkitTransaction, ThreadsThatCannotBeEnlisted) {
  // With nothing attached (as the launcher runs it) the commit succeeds.
  ASSERT_EQ(DetourTransactionBegin(), NO_ERROR);
  EXPECT_EQ(DetourUpdateThread(GetCurrentThread()), NO_ERROR);
  EXPECT_EQ(DetourTransactionCommit(), NO_ERROR);

  ASSERT_EQ(DetourTransactionBegin(), NO_ERROR);
  EXPECT_EQ(DetourUpdateThread(nullptr), ERROR_INVALID_HANDLE);
  EXPECT_EQ(DetourTransactionCommit(), ERROR_INVALID_HANDLE);

  // A thread that ends before the commit, with the caller's handle already
  // closed, does not stop the commit.
  HANDLE thread = CreateThread(
      nullptr, 0, [](LPVOID) WINAPI -> DWORD { return 0; }, nullptr, CREATE_SUSPENDED, nullptr);
  ASSERT_NE(thread, nullptr);
  g_realA = reinterpret_cast<PVOID>(fixture_frame);
  ASSERT_EQ(DetourTransactionBegin(), NO_ERROR);
  EXPECT_EQ(DetourUpdateThread(thread), NO_ERROR);
  EXPECT_EQ(DetourAttach(&g_realA, reinterpret_cast<PVOID>(DetourA)), NO_ERROR);
  ResumeThread(thread);
  WaitForSingleObject(thread, INFINITE);
  CloseHandle(thread);
  ASSERT_EQ(DetourTransactionCommit(), NO_ERROR);
  EXPECT_EQ(fixture_frame(1), 201 + 10 * kDetourMark);
  ASSERT_EQ(Detach(&g_realA, reinterpret_cast<PVOID>(DetourA)), NO_ERROR);
}

TEST(LatchkitTransaction, RequestsOutsideTheOpenTransactionAreRefused) {
  PVOID pointer = reinterpret_cast<PVOID>(fixture_frame);
  EXPECT_EQ(DetourAttach(&pointer, reinterpret_cast<PVOID>(Detour)), ERROR_INVALID_OPERATION);
  EXPECT_EQ(DetourDetach(&pointer, reinterpret_cast<PVOID>(Detour)), ERROR_INVALID_OPERATION);
  EXPECT_EQ(DetourUpdateThread(GetCurrentThread()), ERROR_INVALID_OPERATION);
  EXPECT_EQ(DetourTransactionCommit(), ERROR_INVALID_OPERATION);

  ASSERT_EQ(DetourTransactionBegin(), NO_ERROR);
  EXPECT_EQ(DetourTransactionBegin(), ERROR_INVALID_OPERATION);
  // Another thread meets the open transaction too.
  LONG fromOther = -1;
  HANDLE other = CreateThread(
      nullptr, 0,
      [](LPVOID p) WINAPI -> DWORD {
        *static_cast<LONG*>(p) = DetourTransactionBegin();
        return 0;
      },
      &fromOther, 0, nullptr);
  ASSERT_NE(other, nullptr);
  WaitForSingleObject(other, INFINITE);
  CloseHandle(other);
  EXPECT_EQ(fromOther, ERROR_INVALID_OPERATION);

  PVOID null = nullptr;
  EXPECT_EQ(DetourAttach(nullptr, reinterpret_cast<PVOID>(Detour)), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(DetourAttach(&null, reinterpret_cast<PVOID>(Detour)), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(DetourAttach(&pointer, nullptr), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(DetourTransactionCommit(), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(pointer, reinterpret_cast<PVOID>(fixture_frame));
}

TEST(LatchkitTransaction, TheCallingThreadByRealHandleIsNeverSuspended) {
  HANDLE self = OpenThread(THREAD_ALL_ACCESS, FALSE, GetCurrentThreadId());
  ASSERT_NE(self, nullptr);
  g_realA = reinterpret_cast<PVOID>(fixture_frame);
  ASSERT_EQ(DetourTransactionBegin(), NO_ERROR);
  EXPECT_EQ(DetourUpdateThread(self), NO_ERROR);
  EXPECT_EQ(DetourUpdateThread(GetCurrentThread()), NO_ERROR);
  EXPECT_EQ(DetourAttach(&g_realA, reinterpret_cast<PVOID>(DetourA)), NO_ERROR);
  ASSERT_EQ(DetourTransactionCommit(), NO_ERROR);  // would never return if it suspended itself
  EXPECT_EQ(fixture_frame(1), 201 + 10 * kDetourMark);
  ASSERT_EQ(DetourTransactionBegin(), NO_ERROR);
  EXPECT_EQ(DetourUpdateThread(self), NO_ERROR);
  EXPECT_EQ(DetourDetach(&g_realA, reinterpret_cast<PVOID>(DetourA)), NO_ERROR);
  ASSERT_EQ(DetourTransactionCommit(), NO_ERROR);
  CloseHandle(self);
}

TEST(LatchkitChain, TwoHooksOnOneFunctionChainAndComeOffInEitherOrder) {
  hooking::CheckTwoHooksChainAndComeOffInEitherOrder("hot patch", fixture_hot_int3, 101);
  hooking::CheckTwoHooksChainAndComeOffInEitherOrder("plain prologue", fixture_frame, 201);
  hooking::CheckTwoHooksChainAndComeOffInEitherOrder("behind an import stub", fixture_stub, 701);
}

TEST(LatchkitChain, BothHooksInOneTransaction) {
  const Bytes before(reinterpret_cast<void*>(fixture_sub_esp));
  g_realA = reinterpret_cast<PVOID>(fixture_sub_esp);
  g_realB = reinterpret_cast<PVOID>(fixture_sub_esp);
  ASSERT_EQ(DetourTransactionBegin(), NO_ERROR);
  EXPECT_EQ(DetourAttach(&g_realA, reinterpret_cast<PVOID>(DetourA)), NO_ERROR);
  EXPECT_EQ(DetourAttach(&g_realB, reinterpret_cast<PVOID>(DetourB)), NO_ERROR);
  ASSERT_EQ(DetourTransactionCommit(), NO_ERROR);
  g_order.clear();
  EXPECT_EQ(fixture_sub_esp(1), 301 + 30 * kDetourMark);
  EXPECT_EQ(g_order, "BA");
  ASSERT_EQ(DetourTransactionBegin(), NO_ERROR);
  EXPECT_EQ(DetourDetach(&g_realA, reinterpret_cast<PVOID>(DetourA)), NO_ERROR);
  EXPECT_EQ(DetourDetach(&g_realB, reinterpret_cast<PVOID>(DetourB)), NO_ERROR);
  ASSERT_EQ(DetourTransactionCommit(), NO_ERROR);
  EXPECT_TRUE(Bytes(reinterpret_cast<void*>(fixture_sub_esp)) == before);
  EXPECT_EQ(fixture_sub_esp(1), 301);
}

using hooking::InstructionPointerOf;
using hooking::SetInstructionPointer;

// A suspended thread placed inside the bytes that change is moved to the
// matching instruction: into the trampoline on attach, back on detach.
TEST(LatchkitThreads, EnlistedThreadInsideMovedBytesIsMoved) {
  HANDLE thread = CreateThread(nullptr, 0, hooking::NeverRuns, nullptr, CREATE_SUSPENDED, nullptr);
  ASSERT_NE(thread, nullptr);
  const uintptr_t plain = reinterpret_cast<uintptr_t>(fixture_counted);
  const uintptr_t pushAndMov = 3;  // push ebp; mov ebp, esp: the next instruction starts here
  SetInstructionPointer(thread, plain + pushAndMov);
  g_real = reinterpret_cast<PVOID>(fixture_counted);
  ASSERT_EQ(Change(true, thread, &g_real, reinterpret_cast<PVOID>(Detour)), NO_ERROR);
  EXPECT_EQ(InstructionPointerOf(thread), reinterpret_cast<uintptr_t>(g_real) + pushAndMov);
  ASSERT_EQ(Change(false, thread, &g_real, reinterpret_cast<PVOID>(Detour)), NO_ERROR);
  EXPECT_EQ(InstructionPointerOf(thread), plain + pushAndMov);

  // Hot patch: a thread that has taken the short jump into the padding
  // continues at the function when the padding is restored.
  const uintptr_t hot = reinterpret_cast<uintptr_t>(fixture_counted_hot);
  g_real = reinterpret_cast<PVOID>(fixture_counted_hot);
  ASSERT_EQ(Change(true, thread, &g_real, reinterpret_cast<PVOID>(Detour)), NO_ERROR);
  SetInstructionPointer(thread, hot - 5);
  ASSERT_EQ(Change(false, thread, &g_real, reinterpret_cast<PVOID>(Detour)), NO_ERROR);
  EXPECT_EQ(InstructionPointerOf(thread), hot);
  // A thread outside the patch stays where it is.
  SetInstructionPointer(thread, hot + 7);
  ASSERT_EQ(Change(true, thread, &g_real, reinterpret_cast<PVOID>(Detour)), NO_ERROR);
  EXPECT_EQ(InstructionPointerOf(thread), hot + 7);
  ASSERT_EQ(Change(false, thread, &g_real, reinterpret_cast<PVOID>(Detour)), NO_ERROR);

  TerminateThread(thread, 0);
  CloseHandle(thread);
}

TEST(LatchkitThreads, AttachAndDetachWhileAnotherThreadCallsTheTarget) {
  for (FixtureFn target : {fixture_counted, fixture_counted_hot}) {
    SCOPED_TRACE(target == fixture_counted ? "plain prologue" : "hot patch");
    hooking::CheckAttachAndDetachWhileAnotherThreadCalls(target, fixture_calls);
  }
}

}  // namespace
