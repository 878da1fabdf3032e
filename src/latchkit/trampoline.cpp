#include "trampoline.h"

#include <cstring>

#include "decoder.h"
#include "x86_code.h"

namespace latchkit {
namespace {

// Padding that never runs: int3, nop and the multi-byte nops assemblers align
// with (66 90; 89 F6 mov esi, esi; 8D 76 00, 8D 74 26 00, 8D B6 disp32,
// 8D B4 26 disp32, 8D BC 27 disp32: lea reg, [reg+0]; 0F 1F /0 nopl forms).
size_t PaddingInstructionLength(const uint8_t* p, size_t n) {
  static const struct {
    uint8_t length;
    uint8_t bytes[8];
  } kForms[] = {
      {1, {kOpInt3}},
      {1, {kOpNop}},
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
                      (ins.flow == Flow::kStop && ins.opcode != kOpInt3);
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

  CodeWriter emit(out->code, kTrampolineCapacity, destination);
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
      const uint32_t here = emit.Here();
      const bool last = i + 1 == count;
      if (ins.flow == Flow::kCallRel && last) {
        // The callee returns straight into the original function, past the
        // patch, and one that reads its return address (a PC thunk) sees the
        // original address.
        const uint32_t returnAddress = origin + static_cast<uint32_t>(offset + ins.length);
        if (!emit.PushImm32(returnAddress) || !emit.JmpRel32(target)) return HookFailure::kUnknownInstruction;
      } else if (ins.relSize == 1 && ins.flow == Flow::kJmpRel) {
        // EB rel8 -> E9 rel32
        if (!emit.JmpRel32(target)) return HookFailure::kUnknownInstruction;
      } else if (ins.relSize == 1 && ins.flow == Flow::kJccRel) {
        // 70+cc rel8 -> 0F 80+cc rel32; branch-hint prefixes are dropped.
        if (!emit.JccRel32(static_cast<uint8_t>(ins.opcode - kOpJccRel8Base), target))
          return HookFailure::kUnknownInstruction;
      } else {
        // rel32 forms keep their encoding; only the displacement changes.
        if (!emit.Bytes(src, ins.relOffset)) return HookFailure::kUnknownInstruction;
        if (!emit.Dword(Rel32(here + ins.length, target))) return HookFailure::kUnknownInstruction;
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
  out->jumpBackOffset = static_cast<uint8_t>(emit.size());
  if (endsInPadding) {
    out->endsInPadding = true;
  } else if (!emit.JmpRel32(origin + static_cast<uint32_t>(length))) {
    return HookFailure::kUnknownInstruction;
  }
  out->codeLength = static_cast<uint8_t>(emit.size());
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
