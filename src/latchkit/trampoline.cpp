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
constexpr uint8_t kInt3 = 0xCC;          // CC: int3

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

// Padding that never runs: int3, nop and the multi-byte nops assemblers align
// with (66 90; 89 F6 mov esi, esi; 8D 76 00, 8D 74 26 00, 8D B6 disp32,
// 8D B4 26 disp32, 8D BC 27 disp32: lea reg, [reg+0]; 0F 1F /0 nopl forms).
size_t PaddingInstructionLength(const uint8_t* p, size_t n) {
  static const struct {
    uint8_t length;
    uint8_t bytes[8];
  } kForms[] = {
      {1, {0xCC}},
      {1, {0x90}},
      {2, {0x66, 0x90}},
      {2, {0x89, 0xF6}},
      {3, {0x8D, 0x76, 0x00}},
      {3, {0x0F, 0x1F, 0x00}},
      {4, {0x8D, 0x74, 0x26, 0x00}},
      {4, {0x0F, 0x1F, 0x40, 0x00}},
      {5, {0x0F, 0x1F, 0x44, 0x00, 0x00}},
      {6, {0x8D, 0xB6, 0x00, 0x00, 0x00, 0x00}},
      {6, {0x66, 0x0F, 0x1F, 0x44, 0x00, 0x00}},
      {7, {0x8D, 0xB4, 0x26, 0x00, 0x00, 0x00, 0x00}},
      {7, {0x8D, 0xBC, 0x27, 0x00, 0x00, 0x00, 0x00}},
      {7, {0x0F, 0x1F, 0x80, 0x00, 0x00, 0x00, 0x00}},
      {8, {0x0F, 0x1F, 0x84, 0x00, 0x00, 0x00, 0x00, 0x00}},
  };
  for (const auto& form : kForms)
    if (form.length <= n && std::memcmp(p, form.bytes, form.length) == 0) return form.length;
  return 0;
}

}  // namespace

size_t PaddingAfter(const uint8_t* bytes, size_t available, size_t wanted) {
  size_t got = 0;
  while (got < wanted) {
    const size_t length = PaddingInstructionLength(bytes + got, available - got);
    if (length == 0) break;
    got += length;
  }
  return got;
}

HookFailure BuildTrampoline(const uint8_t* bytes, size_t available, uint32_t origin, uint32_t destination,
                            Trampoline* out) {
  *out = Trampoline{};
  Instruction moved[kMaxMovedInstructions];
  size_t length = 0;
  size_t count = 0;
  bool endsInPadding = false;
  while (length < kPatchLength) {
    Instruction& ins = moved[count];
    if (DecodeInstruction(bytes + length, available - length, &ins) != DecodeStatus::kOk)
      return HookFailure::kUnknownInstruction;
    length += ins.length;
    ++count;
    // int3 is a breakpoint: the code after it runs once a debugger goes on
    // (DbgBreakPoint is CC C3), so it ends nothing.
    const bool ends = ins.flow == Flow::kJmpRel || ins.flow == Flow::kReturn || ins.flow == Flow::kJmpIndirect ||
                      (ins.flow == Flow::kStop && ins.opcode != kInt3);
    if (ins.flow == Flow::kLoopRel) return HookFailure::kLoopInstruction;
    if (ends && length < kPatchLength) {
      // The jump may cover padding after the end, which never runs; never
      // whatever else follows, which may be another function.
      if (PaddingAfter(bytes + length, available - length, kPatchLength - length) < kPatchLength - length)
        return HookFailure::kFunctionTooShort;
      endsInPadding = true;
      break;
    }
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
      // Padding the jump covers counts as patched too.
      if (target - origin < (length < kPatchLength ? kPatchLength : length)) return HookFailure::kBranchIntoPatch;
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
  out->movedLength = static_cast<uint8_t>(length);
  out->count = static_cast<uint8_t>(count);
  // The last moved instruction never falls through into the padding: no way back.
  if (endsInPadding) {
    out->jumpBackOffset = static_cast<uint8_t>(emit.size());
    out->endsInPadding = true;
    return HookFailure::kNone;
  }
  const uint32_t back = origin + static_cast<uint32_t>(length);
  out->jumpBackOffset = static_cast<uint8_t>(emit.size());
  const uint32_t here = destination + static_cast<uint32_t>(emit.size());
  if (!emit.Byte(kJmpRel32) || !emit.Dword(back - (here + 5))) return HookFailure::kUnknownInstruction;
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
  if (trampolineOffset == t.jumpBackOffset && !t.endsInPadding) {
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
