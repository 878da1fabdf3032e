// The decoder and the trampoline builder in 64-bit mode, over plain bytes.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "decoder.h"
#include "trampoline.h"

using latchkit::BuildTrampoline;
using latchkit::DecodeInstruction;
using latchkit::DecodeStatus;
using latchkit::Flow;
using latchkit::HookFailure;
using latchkit::Instruction;
using latchkit::Mode;
using latchkit::Trampoline;

namespace {

TEST(Latchkit64Decoder, LengthsOfTheFormsThatDifferFrom32BitMode) {
  const struct {
    const char* name;
    std::vector<uint8_t> bytes;
    int length;      // 0: invalid
    int dispOffset;  // where the RIP-relative disp32 lies; 0 without one
  } cases[] = {
      {"REX push r13", {0x41, 0x55}, 2, 0},
      {"REX.W mov rax, imm64", {0x48, 0xB8, 1, 2, 3, 4, 5, 6, 7, 8}, 10, 0},
      {"REX.B mov r8d, imm32", {0x41, 0xB8, 1, 2, 3, 4}, 6, 0},
      {"mov eax, [moffs64]", {0xA1, 1, 2, 3, 4, 5, 6, 7, 8}, 9, 0},
      {"67: mov eax, [moffs32]", {0x67, 0xA1, 1, 2, 3, 4}, 6, 0},
      {"REX.W with 66: imm32 still", {0x66, 0x48, 0x81, 0xC0, 1, 2, 3, 4}, 8, 0},
      {"66 without REX.W: imm16", {0x66, 0x81, 0xC0, 1, 2}, 5, 0},
      {"movsxd rax, ecx", {0x48, 0x63, 0xC1}, 3, 0},
      {"mov eax, [rip+d]", {0x8B, 0x05, 1, 2, 3, 4}, 6, 2},
      {"mov dword [rip+d], imm32", {0xC7, 0x05, 1, 2, 3, 4, 5, 6, 7, 8}, 10, 2},
      {"REX.W lea rax, [rip+d]", {0x48, 0x8D, 0x05, 1, 2, 3, 4}, 7, 3},
      {"cmp byte [rip+d], imm8", {0x80, 0x3D, 1, 2, 3, 4, 5}, 7, 2},
      {"movaps xmm0, [rip+d]", {0x0F, 0x28, 0x05, 1, 2, 3, 4}, 7, 3},
      {"SIB base 101, no base: absolute disp32, not RIP", {0x8B, 0x04, 0x25, 1, 2, 3, 4}, 7, 0},
      {"jmp [rip+d]", {0xFF, 0x25, 1, 2, 3, 4}, 6, 2},
      {"REX.W jmp [rip+d]", {0x48, 0xFF, 0x25, 1, 2, 3, 4}, 7, 3},
      {"nopw cs:[rax+rax+0]", {0x66, 0x2E, 0x0F, 0x1F, 0x84, 0x00, 0, 0, 0, 0}, 10, 0},
      {"VEX vzeroupper (C5 without mod 11)", {0xC5, 0xF8, 0x77}, 3, 0},
      {"VEX vbroadcastss xmm0, [rip+d]", {0xC4, 0xE2, 0x79, 0x18, 0x05, 1, 2, 3, 4}, 9, 5},
      {"EVEX vmovups zmm0, [rip+d]", {0x62, 0xF1, 0x7C, 0x48, 0x10, 0x05, 1, 2, 3, 4}, 10, 6},
      {"EVEX vpshufd zmm0, zmm1, imm8", {0x62, 0xF1, 0x7D, 0x48, 0x70, 0xC1, 0x1B}, 7, 0},
      {"syscall", {0x0F, 0x05}, 2, 0},
      {"push es: none in 64-bit mode", {0x06}, 0, 0},
      {"aam: none", {0xD4, 0x0A}, 0, 0},
      {"jmp far: none", {0xEA, 1, 2, 3, 4, 5, 6}, 0, 0},
      {"inc/dec row is REX: 40 alone runs out", {0x40}, -1, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Instruction ins;
    const DecodeStatus status = DecodeInstruction(c.bytes.data(), c.bytes.size(), &ins, Mode::k64);
    if (c.length == 0) {
      EXPECT_EQ(status, DecodeStatus::kInvalid);
      continue;
    }
    if (c.length < 0) {
      EXPECT_EQ(status, DecodeStatus::kTruncated);
      continue;
    }
    ASSERT_EQ(status, DecodeStatus::kOk);
    EXPECT_EQ(ins.length, c.length);
    EXPECT_EQ(ins.ripRelative, c.dispOffset != 0);
    if (c.dispOffset != 0) {
      EXPECT_EQ(ins.dispOffset, c.dispOffset);
      EXPECT_EQ(ins.disp, 0x04030201);
    }
    EXPECT_EQ(DecodeInstruction(c.bytes.data(), c.bytes.size() - 1, &ins, Mode::k64), DecodeStatus::kTruncated);
  }
}

TEST(Latchkit64Decoder, ReportsBranchesAndTheStubJump) {
  Instruction ins;
  const uint8_t jrcxz[] = {0xE3, 0x10};
  ASSERT_EQ(DecodeInstruction(jrcxz, sizeof jrcxz, &ins, Mode::k64), DecodeStatus::kOk);
  EXPECT_EQ(ins.flow, Flow::kLoopRel);
  const uint8_t call[] = {0xE8, 0xFB, 0xFF, 0xFF, 0xFF};
  ASSERT_EQ(DecodeInstruction(call, sizeof call, &ins, Mode::k64), DecodeStatus::kOk);
  EXPECT_EQ(ins.flow, Flow::kCallRel);
  EXPECT_EQ(ins.rel, -5);
  const uint8_t stub[] = {0x48, 0xFF, 0x25, 0x10, 0, 0, 0};
  ASSERT_EQ(DecodeInstruction(stub, sizeof stub, &ins, Mode::k64), DecodeStatus::kOk);
  EXPECT_TRUE(ins.jmpAbsoluteMemory);
  EXPECT_EQ(ins.rex, 0x48);
  EXPECT_EQ(ins.flow, Flow::kJmpIndirect);
  // The same bytes in 32-bit mode are dec eax and an absolute jmp.
  ASSERT_EQ(DecodeInstruction(stub, sizeof stub, &ins, Mode::k32), DecodeStatus::kOk);
  EXPECT_EQ(ins.length, 1);
}

// Where each branch or RIP-relative operand of the trampoline leads, read the
// way the processor reads it: rel32 forms, FF 25 00000000 and FF 15 02000000
// with the address after them, and ModRM rip+disp32.
struct Lead {
  size_t at;        // instruction offset in the trampoline
  uint64_t target;  // where it goes or what it reads
  Flow flow;
};

std::vector<Lead> Leads(const Trampoline& t, uint64_t address) {
  std::vector<Lead> leads;
  for (size_t at = 0; at < t.codeLength;) {
    Instruction ins;
    EXPECT_EQ(DecodeInstruction(t.code + at, t.codeLength - at, &ins, Mode::k64), DecodeStatus::kOk) << at;
    if (ins.length == 0) break;
    const uint64_t end = address + at + ins.length;
    if (ins.relSize == 4) leads.push_back({at, end + static_cast<int64_t>(ins.rel), ins.flow});
    if (ins.relSize == 1) leads.push_back({at, end + static_cast<int64_t>(ins.rel), ins.flow});
    if (ins.ripRelative) {
      uint64_t target = end + static_cast<int64_t>(ins.disp);
      // jmp/call [rip+d] through a cell inside the trampoline: the cell's value.
      if (ins.flow == Flow::kJmpIndirect || (t.code[at] == 0xFF && t.code[at + 1] == 0x15)) {
        const uint64_t cell = target - address;
        std::memcpy(&target, t.code + cell, 8);
        leads.push_back({at, target, ins.flow == Flow::kJmpIndirect ? Flow::kJmpRel : Flow::kCallRel});
        at = cell + 8;  // the address is data, not code
        continue;
      }
      leads.push_back({at, target, Flow::kNext});
    }
    at += ins.length;
  }
  return leads;
}

constexpr uint64_t kOrigin = 0x00007FF612340000;
constexpr uint64_t kNear = kOrigin - 0x10000000;  // a relay page 256 MB below
constexpr uint64_t kFar = kOrigin + 0x180000000;  // 6 GB above: no rel32 reaches back

// Each row: the bytes at kOrigin, and where every moved branch or operand
// leads; from a near trampoline and from a far one, the same places.
TEST(Latchkit64Trampoline, RelocatesWhatItMovesToTheSamePlaces) {
  const struct {
    const char* name;
    std::vector<uint8_t> bytes;
    std::vector<uint64_t> leads;  // targets of the original, in order, then the way back
    bool farRefused;              // a RIP-relative operand cannot reach from far
  } cases[] = {
      {"RIP-relative load", {0x8B, 0x05, 0x00, 0x10, 0x00, 0x00, 0xC3}, {kOrigin + 6 + 0x1000, kOrigin + 6}, true},
      {"RIP-relative store", {0x89, 0x0D, 0x00, 0xF0, 0xFF, 0xFF, 0xC3}, {kOrigin + 6 - 0x1000, kOrigin + 6}, true},
      {"REX.W lea, RIP-relative, imm after the disp: cmp",
       {0x48, 0x83, 0x3D, 0x00, 0x20, 0x00, 0x00, 0x05},
       {kOrigin + 8 + 0x2000, kOrigin + 8},
       true},
      // A jump that fills the 5 bytes exactly is followed by a way back that never runs.
      {"jmp rel8", {0x31, 0xC0, 0x90, 0xEB, 0x40}, {kOrigin + 5 + 0x40, kOrigin + 5}, false},
      {"jmp rel32", {0xE9, 0x00, 0x00, 0x00, 0x10}, {kOrigin + 5 + 0x10000000, kOrigin + 5}, false},
      {"call rel32 backwards", {0xE8, 0x00, 0x00, 0x00, 0xF0}, {kOrigin + 5 - 0x10000000, kOrigin + 5}, false},
      {"jcc rel8", {0x85, 0xC9, 0x74, 0x20, 0x90}, {kOrigin + 4 + 0x20, kOrigin + 5}, false},
      {"jcc rel32", {0x85, 0xC9, 0x0F, 0x85, 0x00, 0x01, 0x00, 0x00}, {kOrigin + 8 + 0x100, kOrigin + 8}, false},
  };
  for (const auto& c : cases) {
    for (const uint64_t destination : {kNear, kFar}) {
      SCOPED_TRACE(std::string(c.name) + (destination == kNear ? ", near" : ", far"));
      Trampoline t;
      const HookFailure failure = BuildTrampoline(c.bytes.data(), c.bytes.size(), kOrigin, destination, &t, Mode::k64);
      if (destination == kFar && c.farRefused) {
        EXPECT_EQ(failure, HookFailure::kRipOutOfReach);
        continue;
      }
      ASSERT_EQ(failure, HookFailure::kNone) << latchkit::HookFailureName(failure);
      std::vector<uint64_t> got;
      for (const Lead& lead : Leads(t, destination)) got.push_back(lead.target);
      // jcc from far: the opposite condition over the absolute jump leads to the next instruction.
      if (destination == kFar && std::string(c.name).rfind("jcc", 0) == 0) {
        ASSERT_FALSE(got.empty());
        got.erase(got.begin());
      }
      EXPECT_EQ(got, c.leads);
    }
  }
}

TEST(Latchkit64Trampoline, RefusesWithTheReason) {
  const struct {
    const char* name;
    std::vector<uint8_t> bytes;
    HookFailure failure;
  } cases[] = {
      {"branch into the middle of a moved instruction", {0x74, 0x03, 0xB8, 1, 0, 0, 0, 0xC3}, HookFailure::kBranchIntoPatch},
      {"call into the patch", {0x90, 0xE8, 0xFA, 0xFF, 0xFF, 0xFF}, HookFailure::kBranchIntoPatch},
      // Past the ret only a branch from beyond the patch goes on: not known to be the function's.
      {"jnc over a ret, from beyond the patch", {0xF8, 0x73, 0x05, 0xC3, 0x8D, 0x41, 0x64, 0xC3, 0xEB, 0xFA},
       HookFailure::kFunctionTooShort},
      {"jrcxz", {0x55, 0xE3, 0x04, 0x89, 0xC8}, HookFailure::kLoopInstruction},
      {"loop", {0x55, 0xE2, 0x04, 0x89, 0xC8}, HookFailure::kLoopInstruction},
      {"66 call rel16", {0x66, 0xE8, 0x00, 0x01, 0x90}, HookFailure::kUnrelocatableBranch},
      {"3 bytes, then code", {0x31, 0xC0, 0xC3, 0x8D, 0x41, 0x01, 0xC3}, HookFailure::kFunctionTooShort},
      {"3 bytes, then 32-bit lea padding", {0x31, 0xC0, 0xC3, 0x8D, 0x76, 0x00}, HookFailure::kFunctionTooShort},
      {"invalid in 64-bit mode", {0x60, 0x90, 0x90, 0x90, 0x90}, HookFailure::kUnknownInstruction},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Trampoline t;
    EXPECT_EQ(BuildTrampoline(c.bytes.data(), c.bytes.size(), kOrigin, kNear, &t, Mode::k64), c.failure);
  }
}

// 1-3-byte functions followed by the compilers' multi-byte nops are moved
// whole: nothing is added after them, since they never fall through.
TEST(Latchkit64Trampoline, ShortFunctionsBeforeMultiByteNopsAreMovedWhole) {
  const struct {
    const char* name;
    std::vector<uint8_t> bytes;
    int moved;
  } cases[] = {
      {"ret, nopl", {0xC3, 0x0F, 0x1F, 0x44, 0x00, 0x00}, 1},
      {"ret, nopw cs:", {0xC3, 0x66, 0x2E, 0x0F, 0x1F, 0x84, 0x00, 0, 0, 0, 0}, 1},
      {"xor; ret, 66 nop", {0x31, 0xC0, 0xC3, 0x66, 0x90}, 3},
      {"xor; ret, data16 data16 nopw cs:", {0x31, 0xC0, 0xC3, 0x66, 0x66, 0x2E, 0x0F, 0x1F, 0x84, 0x00, 0, 0, 0, 0}, 3},
      {"jmp rel8 after 2 bytes, int3", {0x31, 0xC0, 0xEB, 0x10, 0xCC}, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Trampoline t;
    ASSERT_EQ(BuildTrampoline(c.bytes.data(), c.bytes.size(), kOrigin, kNear, &t, Mode::k64), HookFailure::kNone);
    EXPECT_EQ(t.movedLength, c.moved);
    EXPECT_TRUE(t.endsInPadding);
  }
}

}  // namespace
