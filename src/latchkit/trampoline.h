// Trampoline building: the whole instructions that a 5-byte jump covers, moved
// to new memory with relative branches (and, on x86-64, RIP-relative operands)
// rewritten, then a jump back. Pure logic over bytes and addresses, so tests
// need no executable memory, and either mode is built in either process.
#pragma once

#include <cstddef>
#include <cstdint>

#include "decoder.h"

namespace latchkit {

constexpr size_t kPatchLength = 5;  // E9 rel32
constexpr size_t kMaxMovedInstructions = kPatchLength;
// Room for five moved branches in their widest 64-bit forms and the jump back.
constexpr size_t kTrampolineCapacity = 112;

// Why a function cannot be moved; the API maps each to a Win32 error code.
enum class HookFailure : uint8_t {
  kNone,
  kUnknownInstruction,   // the decoder refused a byte sequence
  kFunctionTooShort,     // ret, jmp or a stop before 5 bytes, and too little padding after it
  kLoopInstruction,      // loop/jecxz/jcxz: rel8 only, cannot reach from far away
  kBranchIntoPatch,      // a moved branch lands inside the overwritten bytes
  kUnrelocatableBranch,  // 16-bit relative branch (66 prefix)
  kRipOutOfReach,        // x86-64: a RIP-relative operand cannot reach its target from the trampoline
  kBranchOutOfReach,     // x86-64: xbegin, whose rel32 has no absolute form, cannot reach
};

struct Trampoline {
  uint8_t code[kTrampolineCapacity] = {};
  uint8_t codeLength = 0;
  uint8_t movedLength = 0;  // bytes of the original that the trampoline replaces
  uint8_t count = 0;        // moved instructions
  // Start of each moved instruction in the original and in the trampoline.
  uint8_t originalOffset[kMaxMovedInstructions] = {};
  uint8_t trampolineOffset[kMaxMovedInstructions] = {};
  uint8_t jumpBackOffset = 0;  // the jump back stands for original offset movedLength
  bool endsInPadding = false;  // the function ends (ret, jmp) before 5 bytes; padding makes up the rest
};

// How many bytes of padding (int3, nop, the multi-byte nops) start bytes[0, available),
// counted in whole padding instructions until wanted is reached.
size_t PaddingAfter(const uint8_t* bytes, size_t available, size_t wanted, Mode mode = kNativeMode);

// Builds the trampoline for the code at origin (bytes[0, available)) as it will
// run at destination. kNone on success; the reason otherwise. In 32-bit mode
// addresses are taken modulo 2^32. In 64-bit mode a branch that a rel32 cannot
// carry to its target from destination takes an absolute form; a RIP-relative
// operand that cannot reach is refused.
HookFailure BuildTrampoline(const uint8_t* bytes, size_t available, uint64_t origin, uint64_t destination,
                            Trampoline* out, Mode mode = kNativeMode);

// Original offset at an instruction start -> trampoline offset. False elsewhere.
bool MapToTrampoline(const Trampoline& t, size_t originalOffset, size_t* trampolineOffset);
// Trampoline offset at a moved instruction's start -> original offset. False elsewhere.
bool MapToOriginal(const Trampoline& t, size_t trampolineOffset, size_t* originalOffset);

// Text for a failure, for test messages.
const char* HookFailureName(HookFailure failure);

}  // namespace latchkit
