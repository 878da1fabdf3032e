// Hooks placed and removed through Latchkit64.dll on hand-written x86-64
// prologues: each checked before, while placed and after removal, byte for byte.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>

#include "fixtures64.h"
#include "hooking_steps.h"
#include "latchkit.h"

namespace {

using hooking::Attach;
using hooking::Bytes;
using hooking::Change;
using hooking::Detach;
using hooking::Detour;
using hooking::g_detourCalls;
using hooking::g_real;

// Where the 5-byte jump at a patched function leads.
const uint8_t* PatchTarget(const void* f) {
  const auto* p = static_cast<const uint8_t*>(f);
  int32_t rel;
  std::memcpy(&rel, p + 1, 4);
  return p + 5 + rel;
}

// The patch is a 5-byte jmp rel32 to a relay, FF 25 00000000 and the detour's
// address; a moved RIP-relative store still reaches its memory.
void CheckRelay(const hooking::HookableCase& c) {
  const auto* worker = reinterpret_cast<const uint8_t*>(c.worker);
  EXPECT_EQ(worker[0], 0xE9) << "a 5-byte jmp rel32 to the relay";
  const uint8_t* relay = PatchTarget(worker);
  EXPECT_EQ(std::memcmp(relay, "\xFF\x25\x00\x00\x00\x00", 6), 0);
  void* relayed;
  std::memcpy(&relayed, relay + 6, sizeof relayed);
  EXPECT_EQ(relayed, reinterpret_cast<void*>(Detour));
  if (c.fixture == fixture64_rip_store) {
    fixture64_slot = 0;
    EXPECT_EQ(c.fixture(c.input), c.expected + hooking::kDetourMark);
    EXPECT_EQ(fixture64_slot, c.input) << "the store reached its memory";
  }
}

TEST(Latchkit64Hooking, EachPrologueIsHookedWhilePlacedAndRestoredAfter) {
  const hooking::HookableCase cases[] = {
      {"push rbp; mov rbp, rsp", fixture64_frame, fixture64_frame, 5, 205},
      {"sub rsp, imm8", fixture64_sub_rsp, fixture64_sub_rsp, 5, 305},
      {"RIP-relative load", fixture64_rip_load, fixture64_rip_load, 5, 805},
      {"RIP-relative store", fixture64_rip_store, fixture64_rip_store, 5, 905},
      {"REX.W lea of a RIP-relative address", fixture64_rip_lea, fixture64_rip_lea, 5, 855},
      {"call rel32", fixture64_call, fixture64_call, 5, 405},
      {"jcc rel8, not taken", fixture64_jcc8, fixture64_jcc8, 5, 505},
      {"jcc rel8, taken", fixture64_jcc8, fixture64_jcc8, 0, -1},
      {"jcc rel32, not taken", fixture64_jcc32, fixture64_jcc32, 5, 515},
      {"jcc rel32, taken", fixture64_jcc32, fixture64_jcc32, 0, -2},
      {"jmp rel8 ends the moved bytes", fixture64_jmp8, fixture64_jmp8, 5, 17},
      {"jmp rel32 ends the moved bytes", fixture64_jmp32, fixture64_jmp32, 5, 18},
      {"starts with jmp rel32", fixture64_jmp, fixture64_jmp_target, 5, 605},
      {"import stub jmp [rip+cell]", fixture64_stub, fixture64_stub_target, 5, 705},
      {"import stub rex.W jmp [rip+cell]", fixture64_stub_rex, fixture64_stub_target, 5, 705},
      {"4 bytes, int3 padding", fixture64_short_int3, fixture64_short_int3, 5, 12},
      {"3 bytes, nopw padding", fixture64_short_nopw, fixture64_short_nopw, 5, 0},
      // The moved branches keep to their moved copies: the loop and the jump over the ret.
      {"branch back into moved bytes", fixture64_branch_back, fixture64_branch_back, 5, 0},
      {"branch over a ret within the patch", fixture64_over_ret, fixture64_over_ret, 5, 105},
  };
  for (const auto& c : cases) hooking::CheckHookedWhilePlacedAndRestoredAfter(c, CheckRelay);
}

// A lone ret is hooked over the nopl after it: the detour runs, and the
// continuation returns.
TEST(Latchkit64Hooking, OneByteFunctionBeforeMultiByteNopPadding) {
  const Bytes before(reinterpret_cast<void*>(fixture64_short_ret));
  g_real = reinterpret_cast<PVOID>(fixture64_short_ret);
  g_detourCalls = 0;
  ASSERT_EQ(Attach(&g_real, reinterpret_cast<PVOID>(Detour)), NO_ERROR);
  fixture64_short_ret(1);
  EXPECT_EQ(g_detourCalls, 1);
  ASSERT_EQ(Detach(&g_real, reinterpret_cast<PVOID>(Detour)), NO_ERROR);
  EXPECT_TRUE(Bytes(reinterpret_cast<void*>(fixture64_short_ret)) == before);
}

TEST(Latchkit64Hooking, WhatCannotMoveSafelyIsRefusedWithTheReasonAndLeftAlone) {
  const hooking::RefusedCase cases[] = {
      {"3 bytes, code right after", fixture64_short, ERROR_INVALID_BLOCK,
       "function too short for a jump, no padding after it"},
      {"3 bytes, one int3, then code", fixture64_short_little_padding, ERROR_INVALID_BLOCK,
       "function too short for a jump, no padding after it"},
      {"3 bytes, then a 32-bit lea that is code here", fixture64_short_lea, ERROR_INVALID_BLOCK,
       "function too short for a jump, no padding after it"},
      {"jrcxz in moved bytes", fixture64_jrcxz, ERROR_NOT_SUPPORTED, "loop or jecxz in the bytes to move"},
      {"ret in moved bytes, code after it reached from beyond", fixture64_over_ret_far, ERROR_INVALID_BLOCK,
       "function too short for a jump, no padding after it"},
      {"opcode 64-bit mode lacks", fixture64_invalid, ERROR_INVALID_DATA, "unknown instruction"},
  };
  for (const auto& c : cases) hooking::CheckRefusedAndLeftAlone(c);
}

// A function whose 2 GB either way are all taken: no relay can be placed.
TEST(Latchkit64Hooking, NoFreeMemoryWithinReachIsRefusedWithTheReason) {
  constexpr SIZE_T kSpan = SIZE_T{6} << 30;  // 6 GB of address space, reserved only
  auto* region = static_cast<uint8_t*>(VirtualAlloc(nullptr, kSpan, MEM_RESERVE, PAGE_NOACCESS));
  ASSERT_NE(region, nullptr);
  uint8_t* page = region + kSpan / 2;
  ASSERT_NE(VirtualAlloc(page, 4096, MEM_COMMIT, PAGE_READWRITE), nullptr);
  std::memcpy(page, reinterpret_cast<const void*>(fixture64_frame), 16);  // no relative operands
  DWORD old;
  ASSERT_TRUE(VirtualProtect(page, 4096, PAGE_EXECUTE_READ, &old));
  const Bytes before(page);
  PVOID pointer = page;
  ASSERT_EQ(DetourTransactionBegin(), NO_ERROR);
  EXPECT_EQ(DetourAttach(&pointer, reinterpret_cast<PVOID>(Detour)), ERROR_NOT_ENOUGH_MEMORY);
  EXPECT_EQ(DetourTransactionCommit(), ERROR_NOT_ENOUGH_MEMORY);
  char text[128];
  EXPECT_EQ(LatchkitLastRefusal(text, sizeof(text)), ERROR_NOT_ENOUGH_MEMORY);
  EXPECT_STREQ(text, "no free memory within 2 GB of the target for the jump's relay");
  EXPECT_EQ(pointer, static_cast<PVOID>(page));
  EXPECT_TRUE(Bytes(page) == before);
  EXPECT_EQ(reinterpret_cast<FixtureFn>(page)(1), 201);
  VirtualFree(region, 0, MEM_RELEASE);
}

// The relay's address changes with the topmost detour while the function's
// bytes stay the same.
TEST(Latchkit64Chain, TwoHooksOnOneFunctionChainAndComeOffInEitherOrder) {
  hooking::CheckTwoHooksChainAndComeOffInEitherOrder("RIP-relative load", fixture64_rip_load, 801);
}

// A suspended thread inside the bytes that change is moved to the matching
// instruction: into the trampoline on attach, back on detach; one in the
// relay goes on at the function.
TEST(Latchkit64Threads, EnlistedThreadInsideMovedBytesIsMoved) {
  HANDLE thread = CreateThread(nullptr, 0, hooking::NeverRuns, nullptr, CREATE_SUSPENDED, nullptr);
  ASSERT_NE(thread, nullptr);
  const uintptr_t f = reinterpret_cast<uintptr_t>(fixture64_counted);
  const struct {
    const char* name;
    uintptr_t offset;  // an instruction start inside the moved bytes
  } cases[] = {{"at mov rbp, rsp", 1}, {"at the RIP-relative lock inc", 4}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    hooking::SetInstructionPointer(thread, f + c.offset);
    g_real = reinterpret_cast<PVOID>(fixture64_counted);
    ASSERT_EQ(Change(true, thread, &g_real, reinterpret_cast<PVOID>(Detour)), NO_ERROR);
    EXPECT_EQ(hooking::InstructionPointerOf(thread), reinterpret_cast<uintptr_t>(g_real) + c.offset);
    ASSERT_EQ(Change(false, thread, &g_real, reinterpret_cast<PVOID>(Detour)), NO_ERROR);
    EXPECT_EQ(hooking::InstructionPointerOf(thread), f + c.offset);
  }
  // In the relay when the hook comes off: on at the function's start.
  g_real = reinterpret_cast<PVOID>(fixture64_counted);
  ASSERT_EQ(Change(true, thread, &g_real, reinterpret_cast<PVOID>(Detour)), NO_ERROR);
  hooking::SetInstructionPointer(thread,
                                 reinterpret_cast<uintptr_t>(PatchTarget(reinterpret_cast<void*>(fixture64_counted))));
  ASSERT_EQ(Change(false, thread, &g_real, reinterpret_cast<PVOID>(Detour)), NO_ERROR);
  EXPECT_EQ(hooking::InstructionPointerOf(thread), f);
  // Outside the moved bytes: left where it is.
  hooking::SetInstructionPointer(thread, f + 14);
  ASSERT_EQ(Change(true, thread, &g_real, reinterpret_cast<PVOID>(Detour)), NO_ERROR);
  EXPECT_EQ(hooking::InstructionPointerOf(thread), f + 14);
  ASSERT_EQ(Change(false, thread, &g_real, reinterpret_cast<PVOID>(Detour)), NO_ERROR);
  TerminateThread(thread, 0);
  CloseHandle(thread);
}

// The enlisted thread is frozen for each commit and moved out of the bytes
// that change: every call runs the body once, through the hook or not.
TEST(Latchkit64Threads, AttachAndDetachWhileAnotherThreadCallsTheTarget) {
  hooking::CheckAttachAndDetachWhileAnotherThreadCalls(fixture64_counted, fixture64_calls);
}

// Export walking over PE32+ images: a loaded 64-bit system DLL agrees with
// GetProcAddress, and one mapped without its references is walked too.
TEST(Latchkit64Exports, WalkOverA64BitDllAgreesWithGetProcAddress) {
  struct Seen {
    HMODULE module;
    int named = 0;
    int agreed = 0;
    int forwarded = 0;
  };
  const auto check = [](PVOID context, ULONG, LPCSTR name, PVOID code) -> BOOL {
    auto* seen = static_cast<Seen*>(context);
    if (name == nullptr) return TRUE;
    ++seen->named;
    if (code == nullptr) {
      ++seen->forwarded;
      return TRUE;
    }
    if (reinterpret_cast<PVOID>(GetProcAddress(seen->module, name)) == code) ++seen->agreed;
    return TRUE;
  };
  for (const char* dll : {"kernel32.dll", "user32.dll"}) {
    SCOPED_TRACE(dll);
    Seen seen{LoadLibraryA(dll)};
    ASSERT_NE(seen.module, nullptr);
    ASSERT_TRUE(DetourEnumerateExports(seen.module, &seen, check));
    EXPECT_GT(seen.named, 500);
    EXPECT_EQ(seen.agreed + seen.forwarded, seen.named);
  }
  HMODULE mapped = LoadLibraryExA("d3d9.dll", nullptr, DONT_RESOLVE_DLL_REFERENCES);
  ASSERT_NE(mapped, nullptr);
  Seen seen{mapped};
  ASSERT_TRUE(DetourEnumerateExports(mapped, &seen, check));
  EXPECT_GT(seen.named, 5);
  EXPECT_EQ(seen.agreed + seen.forwarded, seen.named);
  FreeLibrary(mapped);
}

}  // namespace
