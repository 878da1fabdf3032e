#include "trampoline.h"

#include <cstring>

#include "decoder.h"

namespace latchkit {
namespace {

constexpr uint8_t kJmpRel32 = 0xE9;   // E9 rel32: jmp
constexpr uint8_t kPushImm32 = 0x68;  // 68 imm32: push
constexpr uint8_t kTwoByteEscape = 0x0F;
constexpr uint8_t kJccRel32Base = 0x80;  // 0F 80+cc rel32: jcc
constexpr uint8_t kJccRel8Base = 0x70;   // 70+cc rel8: jcc

class Emitter {
 public:
  explicit Emitter(Trampoline* t) : t_(t) {}
  bool Byte(uint8_t b) {
    if (t_->codeLength >= kTrampolineCapacity) return false;
    t_->code[t_->codeLength++] = b;
    return true;
  }
  bool Bytes(const uint8_t* p, size_t n) {
    for (size_t i = 0; i < n; ++i)
      if (!Byte(p[i])) return false;
    return true;
  }
  bool Dword(uint32_t v) {
    for (int i = 0; i < 4; ++i)
      if (!Byte(static_cast<uint8_t>(v >> (8 * i)))) return false;
    return true;
  }
  size_t size() const { return t_->codeLength; }

 private:
  Trampoline* t_;
};

}  // namespace

HookFailure BuildTrampoline(const uint8_t* bytes, size_t available, uint32_t origin, uint32_t destination,
                            Trampoline* out) {
  *out = Trampoline{};
  Instruction moved[kMaxMovedInstructions];
  size_t length = 0;
  size_t count = 0;
  while (length < kPatchLength) {
    Instruction& ins = moved[count];
    if (DecodeInstruction(bytes + length, available - length, &ins) != DecodeStatus::kOk)
      return HookFailure::kUnknownInstruction;
    length += ins.length;
    ++count;
    const bool ends = ins.flow == Flow::kJmpRel || ins.flow == Flow::kReturn ||
                      ins.flow == Flow::kJmpIndirect || ins.flow == Flow::kStop;
    // The 5-byte jump would overwrite whatever follows the function's end.
    if (ends && length < kPatchLength) return HookFailure::kFunctionTooShort;
    if (ins.flow == Flow::kLoopRel) return HookFailure::kLoopInstruction;
  }

  Emitter emit(out);
  size_t offset = 0;
  for (size_t i = 0; i < count; ++i) {
    const Instruction& ins = moved[i];
    const uint8_t* src = bytes + offset;
    out->originalOffset[i] = static_cast<uint8_t>(offset);
    out->trampolineOffset[i] = static_cast<uint8_t>(emit.size());
    if (ins.relSize != 0) {
      // 66 truncates the target to 16 bits, whatever the displacement's size.
      if (ins.relSize == 2 || ins.operandSize16) return HookFailure::kUnrelocatableBranch;
      const uint32_t target = origin + static_cast<uint32_t>(offset + ins.length) + static_cast<uint32_t>(ins.rel);
      if (target - origin < length) return HookFailure::kBranchIntoPatch;
      const uint32_t here = destination + static_cast<uint32_t>(emit.size());
      const bool last = i + 1 == count;
      if (ins.flow == Flow::kCallRel && last) {
        // The callee returns straight into the original function, past the
        // patch, and one that reads its return address (a PC thunk) sees the
        // original address.
        const uint32_t returnAddress = origin + static_cast<uint32_t>(offset + ins.length);
        if (!emit.Byte(kPushImm32) || !emit.Dword(returnAddress) || !emit.Byte(kJmpRel32) ||
            !emit.Dword(target - (here + 10)))
          return HookFailure::kUnknownInstruction;
      } else if (ins.relSize == 1 && ins.flow == Flow::kJmpRel) {
        // EB rel8 -> E9 rel32
        if (!emit.Byte(kJmpRel32) || !emit.Dword(target - (here + 5))) return HookFailure::kUnknownInstruction;
      } else if (ins.relSize == 1 && ins.flow == Flow::kJccRel) {
        // 70+cc rel8 -> 0F 80+cc rel32; branch-hint prefixes are dropped.
        const uint8_t cc = static_cast<uint8_t>(ins.opcode - kJccRel8Base);
        if (!emit.Byte(kTwoByteEscape) || !emit.Byte(static_cast<uint8_t>(kJccRel32Base + cc)) ||
            !emit.Dword(target - (here + 6)))
          return HookFailure::kUnknownInstruction;
      } else {
        // rel32 forms keep their encoding; only the displacement changes.
        if (!emit.Bytes(src, ins.relOffset)) return HookFailure::kUnknownInstruction;
        const uint32_t end = here + ins.length;
        if (!emit.Dword(target - end)) return HookFailure::kUnknownInstruction;
        if (!emit.Bytes(src + ins.relOffset + 4, ins.length - ins.relOffset - 4u))
          return HookFailure::kUnknownInstruction;
      }
    } else if (!emit.Bytes(src, ins.length)) {
      return HookFailure::kUnknownInstruction;
    }
    offset += ins.length;
  }
  const uint32_t back = origin + static_cast<uint32_t>(length);
  out->jumpBackOffset = static_cast<uint8_t>(emit.size());
  const uint32_t here = destination + static_cast<uint32_t>(emit.size());
  if (!emit.Byte(kJmpRel32) || !emit.Dword(back - (here + 5))) return HookFailure::kUnknownInstruction;
  out->movedLength = static_cast<uint8_t>(length);
  out->count = static_cast<uint8_t>(count);
  return HookFailure::kNone;
}

bool MapToTrampoline(const Trampoline& t, size_t originalOffset, size_t* trampolineOffset) {
  for (size_t i = 0; i < t.count; ++i) {
    if (t.originalOffset[i] == originalOffset) {
      *trampolineOffset = t.trampolineOffset[i];
      return true;
    }
  }
  return false;
}

bool MapToOriginal(const Trampoline& t, size_t trampolineOffset, size_t* originalOffset) {
  for (size_t i = 0; i < t.count; ++i) {
    if (t.trampolineOffset[i] == trampolineOffset) {
      *originalOffset = t.originalOffset[i];
      return true;
    }
  }
  if (trampolineOffset == t.jumpBackOffset) {
    *originalOffset = t.movedLength;
    return true;
  }
  return false;
}

const char* HookFailureName(HookFailure failure) {
  switch (failure) {
    case HookFailure::kNone: return "none";
    case HookFailure::kUnknownInstruction: return "unknown instruction";
    case HookFailure::kFunctionTooShort: return "function too short";
    case HookFailure::kLoopInstruction: return "loop or jecxz in moved bytes";
    case HookFailure::kBranchIntoPatch: return "branch into the patched bytes";
    case HookFailure::kUnrelocatableBranch: return "16-bit relative branch";
  }
  return "?";
}

}  // namespace latchkit
