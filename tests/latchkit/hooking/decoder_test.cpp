// The instruction-length decoder and the trampoline builder over plain bytes.
#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <vector>

#include "decoder.h"
#include "trampoline.h"

using latchkit::BuildTrampoline;
using latchkit::DecodeInstruction;
using latchkit::DecodeStatus;
using latchkit::Flow;
using latchkit::HookFailure;
using latchkit::Instruction;
using latchkit::Trampoline;

namespace {

struct LengthCase {
  const char* name;
  std::vector<uint8_t> bytes;
  int length;  // 0: invalid
};

TEST(LatchkitDecoder, LengthsOfEveryOperandForm) {
  const LengthCase cases[] = {
      {"nop", {0x90}, 1},
      {"ret", {0xC3}, 1},
      {"ret imm16", {0xC2, 0x08, 0x00}, 3},
      {"mov edi, edi", {0x8B, 0xFF}, 2},
      {"mov eax, [esp+4]: SIB disp8", {0x8B, 0x44, 0x24, 0x04}, 4},
      {"mov eax, [ebp+disp32]", {0x8B, 0x85, 1, 2, 3, 4}, 6},
      {"mov eax, [disp32]: mod 00 rm 101", {0x8B, 0x05, 1, 2, 3, 4}, 6},
      {"mov eax, [disp32+eax*1]: SIB base 101", {0x8B, 0x04, 0x05, 1, 2, 3, 4}, 7},
      {"mov eax, [esp]: SIB no disp", {0x8B, 0x04, 0x24}, 3},
      {"mov [ebx+esi*4+disp32], imm32", {0xC7, 0x84, 0xB3, 1, 2, 3, 4, 5, 6, 7, 8}, 11},
      {"mov eax, imm32", {0xB8, 1, 2, 3, 4}, 5},
      {"66: mov ax, imm16", {0x66, 0xB8, 1, 2}, 4},
      {"66: add ax, imm16", {0x66, 0x05, 1, 2}, 4},
      {"66: mov word [eax], imm16", {0x66, 0xC7, 0x00, 1, 2}, 5},
      {"66: imm8 unchanged", {0x66, 0x83, 0xC0, 0x01}, 4},
      {"67: [bp+disp8]", {0x67, 0x8B, 0x46, 0x01}, 4},
      {"67: [disp16]", {0x67, 0x8B, 0x06, 1, 2}, 5},
      {"67: [bx+si+disp16]", {0x67, 0x8B, 0x80, 1, 2}, 5},
      {"67: no SIB", {0x67, 0x8B, 0x04}, 3},
      {"mov eax, moffs32", {0xA1, 1, 2, 3, 4}, 5},
      {"67: mov eax, moffs16", {0x67, 0xA1, 1, 2}, 4},
      {"66 67 together", {0x66, 0x67, 0xC7, 0x06, 1, 2, 3, 4}, 8},
      {"segment + lock + rep prefixes", {0x64, 0xF0, 0xFF, 0x00}, 4},
      {"push imm32", {0x68, 1, 2, 3, 4}, 5},
      {"push imm8", {0x6A, 1}, 2},
      {"imul r, r/m, imm32", {0x69, 0xC0, 1, 2, 3, 4}, 6},
      {"imul r, r/m, imm8", {0x6B, 0xC0, 5}, 3},
      {"test cl, imm8 (F6 /0)", {0xF6, 0xC1, 0x01}, 3},
      {"not cl (F6 /2): no immediate", {0xF6, 0xD1}, 2},
      {"test ecx, imm32 (F7 /0)", {0xF7, 0xC1, 1, 2, 3, 4}, 6},
      {"66: test cx, imm16", {0x66, 0xF7, 0xC1, 1, 2}, 5},
      {"enter imm16, imm8", {0xC8, 0x10, 0x00, 0x00}, 4},
      {"call ptr16:32", {0x9A, 1, 2, 3, 4, 5, 6}, 7},
      {"66: call ptr16:16", {0x66, 0x9A, 1, 2, 3, 4}, 6},
      {"call rel32", {0xE8, 1, 2, 3, 4}, 5},
      {"jmp rel8", {0xEB, 0xFE}, 2},
      {"jcc rel32", {0x0F, 0x84, 1, 2, 3, 4}, 6},
      {"66: jcc rel16", {0x66, 0x0F, 0x84, 1, 2}, 5},
      {"jmp [disp32]", {0xFF, 0x25, 1, 2, 3, 4}, 6},
      {"call [disp32]", {0xFF, 0x15, 1, 2, 3, 4}, 6},
      {"fldz", {0xD9, 0xEE}, 2},
      {"fld qword [disp32]", {0xDD, 0x05, 1, 2, 3, 4}, 6},
      {"movups xmm0, xmm1", {0x0F, 0x10, 0xC1}, 3},
      {"pshufd xmm0, xmm1, imm8", {0x66, 0x0F, 0x70, 0xC1, 0x1B}, 5},
      {"pshufb (0F 38)", {0x66, 0x0F, 0x38, 0x00, 0xC1}, 5},
      {"palignr (0F 3A) imm8", {0x66, 0x0F, 0x3A, 0x0F, 0xC1, 0x08}, 6},
      {"popcnt", {0xF3, 0x0F, 0xB8, 0xC1}, 4},
      {"cmpxchg8b [esi] with lock", {0xF0, 0x0F, 0xC7, 0x0E}, 4},
      {"mov eax, cr0: ModRM is a register whatever mod says", {0x0F, 0x20, 0x05}, 3},
      {"3DNow! suffix byte", {0x0F, 0x0F, 0xC1, 0xB4}, 4},
      {"shld r/m, r, imm8", {0x0F, 0xA4, 0xC1, 0x04}, 4},
      {"bswap", {0x0F, 0xC8}, 2},
      {"rdtsc", {0x0F, 0x31}, 2},
      {"les (C4 with memory)", {0xC4, 0x06}, 2},
      {"vzeroupper (VEX C5)", {0xC5, 0xF8, 0x77}, 3},
      {"vmovdqa (VEX C5)", {0xC5, 0xF9, 0x6F, 0xC1}, 4},
      {"vpalignr (VEX C4 map 3) imm8", {0xC4, 0xE3, 0x71, 0x0F, 0xC2, 0x08}, 6},
      {"invalid: 0F 04", {0x0F, 0x04}, 0},
      {"invalid: salc D6", {0xD6}, 0},
      {"invalid: FF /7", {0xFF, 0xF8}, 0},
      {"invalid: FE /2", {0xFE, 0xD0}, 0},
      {"invalid: lea with register operand", {0x8D, 0xC0}, 0},
      {"invalid: unassigned 0F 3A 00", {0x66, 0x0F, 0x3A, 0x00, 0xC1, 0x00}, 0},
      {"invalid: unassigned 0F 38 FF", {0x0F, 0x38, 0xFF, 0xC1}, 0},
      {"invalid: EVEX", {0x62, 0xF1, 0x7C, 0x48, 0x10, 0xC1}, 0},
      {"invalid: longer than 15 bytes",
       {0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x90},
       0},
  };
  for (const LengthCase& c : cases) {
    SCOPED_TRACE(c.name);
    Instruction ins;
    const DecodeStatus status = DecodeInstruction(c.bytes.data(), c.bytes.size(), &ins);
    if (c.length == 0) {
      EXPECT_EQ(status, DecodeStatus::kInvalid);
      continue;
    }
    ASSERT_EQ(status, DecodeStatus::kOk);
    EXPECT_EQ(ins.length, c.length);
    // A span one byte short of the instruction is truncated, never a guess.
    EXPECT_EQ(DecodeInstruction(c.bytes.data(), c.bytes.size() - 1, &ins), DecodeStatus::kTruncated);
  }
}

TEST(LatchkitDecoder, ReportsBranchesAndTheImportStubCell) {
  Instruction ins;
  const uint8_t jcc[] = {0x75, 0xFB};
  ASSERT_EQ(DecodeInstruction(jcc, sizeof jcc, &ins), DecodeStatus::kOk);
  EXPECT_EQ(ins.flow, Flow::kJccRel);
  EXPECT_EQ(ins.rel, -5);
  EXPECT_EQ(ins.relOffset, 1);
  const uint8_t loop[] = {0xE2, 0x10};
  ASSERT_EQ(DecodeInstruction(loop, sizeof loop, &ins), DecodeStatus::kOk);
  EXPECT_EQ(ins.flow, Flow::kLoopRel);
  const uint8_t stub[] = {0xFF, 0x25, 0x78, 0x56, 0x34, 0x12};
  ASSERT_EQ(DecodeInstruction(stub, sizeof stub, &ins), DecodeStatus::kOk);
  EXPECT_TRUE(ins.jmpAbsoluteMemory);
  EXPECT_EQ(ins.memoryAddress, 0x12345678u);
  EXPECT_EQ(ins.flow, Flow::kJmpIndirect);
  const uint8_t ret[] = {0xC2, 0x04, 0x00};
  ASSERT_EQ(DecodeInstruction(ret, sizeof ret, &ins), DecodeStatus::kOk);
  EXPECT_EQ(ins.flow, Flow::kReturn);
}

uint32_t Rel32At(const Trampoline& t, size_t at) {
  uint32_t v;
  std::memcpy(&v, t.code + at, 4);
  return v;
}

constexpr uint32_t kOrigin = 0x10001000;
constexpr uint32_t kDestination = 0x20002000;

TEST(LatchkitTrampoline, RelocatesBranchesToTheirOldTargets) {
  // push ebp; jz +0x10; mov eax, [eax]: the jz widens to 0F 84 rel32.
  const uint8_t code[] = {0x55, 0x74, 0x10, 0x8B, 0x00, 0xC3, 0xCC, 0xCC};
  Trampoline t;
  ASSERT_EQ(BuildTrampoline(code, sizeof code, kOrigin, kDestination, &t), HookFailure::kNone);
  EXPECT_EQ(t.movedLength, 5);
  ASSERT_EQ(t.codeLength, 1 + 6 + 2 + 5);
  EXPECT_EQ(t.code[1], 0x0F);
  EXPECT_EQ(t.code[2], 0x84);
  EXPECT_EQ(kDestination + 7 + Rel32At(t, 3), kOrigin + 3 + 0x10);
  EXPECT_EQ(t.code[9], 0xE9);  // back to the first byte not moved
  EXPECT_EQ(kDestination + 14 + Rel32At(t, 10), kOrigin + 5);

  // A call as the last moved instruction returns straight into the original.
  const uint8_t call[] = {0xE8, 0x00, 0x01, 0x00, 0x00};
  ASSERT_EQ(BuildTrampoline(call, sizeof call, kOrigin, kDestination, &t), HookFailure::kNone);
  EXPECT_EQ(t.code[0], 0x68);  // push return address
  EXPECT_EQ(Rel32At(t, 1), kOrigin + 5);
  EXPECT_EQ(t.code[5], 0xE9);
  EXPECT_EQ(kDestination + 10 + Rel32At(t, 6), kOrigin + 5 + 0x100);

  // jmp rel8 widens to E9 rel32.
  const uint8_t jmp[] = {0x90, 0x90, 0x90, 0xEB, 0x20};
  ASSERT_EQ(BuildTrampoline(jmp, sizeof jmp, kOrigin, kDestination, &t), HookFailure::kNone);
  EXPECT_EQ(t.code[3], 0xE9);
  EXPECT_EQ(kDestination + 8 + Rel32At(t, 4), kOrigin + 5 + 0x20);
}

TEST(LatchkitTrampoline, RefusesWithTheReason) {
  const struct {
    const char* name;
    std::vector<uint8_t> bytes;
    HookFailure failure;
  } cases[] = {
      {"ret before five bytes, code after", {0x31, 0xC0, 0xC3, 0x8D, 0x41, 0x01}, HookFailure::kFunctionTooShort},
      {"ret, one int3 short of five", {0x31, 0xC0, 0xC3, 0xCC, 0x55}, HookFailure::kFunctionTooShort},
      {"jmp rel8 before five bytes, code after", {0x90, 0xEB, 0x10, 0x55, 0x89, 0xE5}, HookFailure::kFunctionTooShort},
      {"jmp [mem] before five bytes, code after", {0x90, 0xFF, 0x20, 0x55, 0x89, 0xE5}, HookFailure::kFunctionTooShort},
      {"padding cut short by the span's end", {0x31, 0xC0, 0xC3, 0xCC}, HookFailure::kFunctionTooShort},
      {"short jump into the padding it would cover",
       {0xEB, 0x01, 0xCC, 0xCC, 0xCC, 0xCC},
       HookFailure::kBranchIntoPatch},
      {"loop", {0x55, 0xE2, 0x10, 0x90, 0x90}, HookFailure::kLoopInstruction},
      {"jecxz", {0x55, 0xE3, 0x10, 0x90, 0x90}, HookFailure::kLoopInstruction},
      {"branch into the middle of a moved instruction", {0x74, 0x03, 0xB8, 1, 0, 0, 0}, HookFailure::kBranchIntoPatch},
      {"call into the patch", {0x90, 0xE8, 0xFA, 0xFF, 0xFF, 0xFF}, HookFailure::kBranchIntoPatch},
      // _chkesp whose jne lands beyond the patch: what follows the ret is not known to be the function's.
      {"jne over a ret, from beyond the patch", {0x75, 0x06, 0xC3, 0x55, 0x8B, 0xEC, 0x90, 0x90, 0xEB, 0xF9},
       HookFailure::kFunctionTooShort},
      {"16-bit relative branch", {0x55, 0x66, 0xE9, 0x10, 0x00}, HookFailure::kUnrelocatableBranch},
      {"66 on a rel8 jcc", {0x55, 0x66, 0x74, 0x10, 0x90}, HookFailure::kUnrelocatableBranch},
      {"invalid opcode", {0x55, 0x0F, 0x04, 0x90, 0x90}, HookFailure::kUnknownInstruction},
      {"code ends inside an instruction", {0x55, 0xB8, 0x01}, HookFailure::kUnknownInstruction},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Trampoline t;
    EXPECT_EQ(BuildTrampoline(c.bytes.data(), c.bytes.size(), kOrigin, kDestination, &t), c.failure)
        << latchkit::HookFailureName(BuildTrampoline(c.bytes.data(), c.bytes.size(), kOrigin, kDestination, &t));
  }
}

// A function that ends before five bytes is moved whole when padding follows;
// its trampoline has no way back, since its last instruction never falls through.
TEST(LatchkitTrampoline, ShortFunctionFollowedByPaddingIsMovedWhole) {
  const struct {
    const char* shape;
    std::vector<uint8_t> bytes;
    std::vector<uint8_t> trampoline;
  } cases[] = {
      {"ret and int3 padding", {0x31, 0xC0, 0xC3, 0xCC, 0xCC}, {0x31, 0xC0, 0xC3}},
      {"ret 8 and a 7-byte lea nop", {0xC2, 0x08, 0x00, 0x8D, 0xB4, 0x26, 0, 0, 0, 0}, {0xC2, 0x08, 0x00}},
      {"int3; ret (a breakpoint function)", {0xCC, 0xC3, 0x90, 0x90, 0x90}, {0xCC, 0xC3}},
      {"ret and mixed nops", {0xC3, 0x66, 0x90, 0x90, 0x90}, {0xC3}},
      // EB 10 lands at origin + 0x12; from the trampoline it becomes E9 rel32.
      {"jmp rel8 and padding",
       {0xEB, 0x10, 0xCC, 0xCC, 0xCC},
       {0xE9, static_cast<uint8_t>(0x12 - 5), 0x00, 0x00, 0x00}},
  };
  constexpr uint32_t kSameSpot = kOrigin;  // trampoline at the origin keeps rel32 readable
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shape);
    Trampoline t;
    ASSERT_EQ(BuildTrampoline(c.bytes.data(), c.bytes.size(), kOrigin, kSameSpot, &t), HookFailure::kNone);
    EXPECT_TRUE(t.endsInPadding);
    EXPECT_EQ(std::vector<uint8_t>(t.code, t.code + t.codeLength), c.trampoline);
    size_t mapped = 0;
    EXPECT_FALSE(latchkit::MapToOriginal(t, t.codeLength, &mapped)) << "no jump back to map";
  }
}

// Branches between the moved instructions go to the moved copies, so the
// trampoline runs the original's own flow: the C runtimes' _chkesp (jne +1;
// ret; push ebp; mov ebp, esp), a loop back to the start, a jump forward.
TEST(LatchkitTrampoline, BranchesBetweenMovedInstructionsGoToTheirCopies) {
  const struct {
    const char* shape;
    std::vector<uint8_t> bytes;
    uint8_t movedLength;
    std::vector<uint8_t> trampoline;  // up to the jump back
  } cases[] = {
      {"_chkesp",
       {0x75, 0x01, 0xC3, 0x55, 0x8B, 0xEC, 0x81, 0xEC, 0x00, 0x01, 0x00, 0x00},
       6,
       {0x0F, 0x85, 0x01, 0x00, 0x00, 0x00, 0xC3, 0x55, 0x8B, 0xEC}},
      {"loop back to the start", {0x49, 0x90, 0x90, 0x75, 0xFB}, 5, {0x49, 0x90, 0x90, 0x0F, 0x85, 0xF7, 0xFF, 0xFF, 0xFF}},
      {"jz forward over a nop", {0x74, 0x01, 0x90, 0x90, 0x90, 0x90}, 5, {0x0F, 0x84, 0x01, 0x00, 0x00, 0x00, 0x90, 0x90, 0x90}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shape);
    Trampoline t;
    ASSERT_EQ(BuildTrampoline(c.bytes.data(), c.bytes.size(), kOrigin, kDestination, &t), HookFailure::kNone);
    EXPECT_EQ(t.movedLength, c.movedLength);
    EXPECT_FALSE(t.endsInPadding);
    ASSERT_EQ(t.codeLength, c.trampoline.size() + 5);
    EXPECT_EQ(std::vector<uint8_t>(t.code, t.code + c.trampoline.size()), c.trampoline);
    EXPECT_EQ(t.code[t.jumpBackOffset], 0xE9);
    EXPECT_EQ(kDestination + t.codeLength + Rel32At(t, t.jumpBackOffset + 1u), kOrigin + c.movedLength);
  }
}

TEST(LatchkitTrampoline, MapsInstructionStartsBothWays) {
  // push ebp; mov ebp, esp; jz rel8 (widened by four bytes); nop
  const uint8_t code[] = {0x55, 0x89, 0xE5, 0x74, 0x10, 0x90};
  Trampoline t;
  ASSERT_EQ(BuildTrampoline(code, sizeof code, kOrigin, kDestination, &t), HookFailure::kNone);
  size_t mapped = 0;
  EXPECT_TRUE(latchkit::MapToTrampoline(t, 3, &mapped));
  EXPECT_EQ(mapped, 3u);
  EXPECT_FALSE(latchkit::MapToTrampoline(t, 2, &mapped));  // inside mov ebp, esp
  EXPECT_TRUE(latchkit::MapToOriginal(t, 9, &mapped));     // the jump back
  EXPECT_EQ(mapped, 5u);
  EXPECT_FALSE(latchkit::MapToOriginal(t, 4, &mapped));
}

}  // namespace
