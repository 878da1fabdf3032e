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

// 64-bit padding: nop, and nopw/nopl (0F 1F /0) behind any number of 66 and
// 2E prefixes, as gas and the compilers align with (66 2E 0F 1F 84 00 ...).
// The 32-bit lea forms write a 32-bit register there and are not padding.
size_t PaddingInstructionLength64(const uint8_t* p, size_t n) {
  if (n == 0) return 0;
  if (p[0] == kOpInt3 || p[0] == kOpNop) return 1;
  size_t i = 0;
  while (i < n && (p[i] == 0x66 || p[i] == 0x2E)) ++i;
  if (i < n && p[i] == kOpNop) return i + 1;
  if (n - i < 3 || p[i] != kOpTwoByte || p[i + 1] != 0x1F || ((p[i + 2] >> 3) & 7) != 0) return 0;
  Instruction ins;
  if (DecodeInstruction(p, n, &ins, Mode::k64) != DecodeStatus::kOk) return 0;
  return ins.length;
}

// Addresses as the mode computes them.
uint64_t Wrap(uint64_t address, Mode mode) { return mode == Mode::k32 ? address & 0xFFFFFFFFu : address; }

// A jmp or jcc that stays within the function's code, as opposed to a call or
// xbegin, whose targets are somewhere else.
bool IsLocalBranch(const Instruction& ins) {
  return ins.relSize != 0 &&
         (ins.flow == Flow::kJmpRel ||
          (ins.flow == Flow::kJccRel && (ins.relSize == 1 || (ins.opcode >= 0x80 && ins.opcode <= 0x8F))));
}

// Whether one of the first count instructions (laid out from origin) is a
// local branch to origin + offset.
bool BranchReaches(const Instruction* moved, size_t count, uint64_t origin, size_t offset, Mode mode) {
  uint64_t end = origin;
  for (size_t i = 0; i < count; ++i) {
    end += moved[i].length;
    if (IsLocalBranch(moved[i]) && Wrap(end + static_cast<int64_t>(moved[i].rel), mode) == Wrap(origin + offset, mode))
      return true;
  }
  return false;
}

// Whether offset is where one of the count moved instructions starts.
bool StartsInstruction(const Instruction* moved, size_t count, size_t offset) {
  size_t at = 0;
  for (size_t i = 0; i < count && at <= offset; at += moved[i++].length) {
    if (at == offset) return true;
  }
  return false;
}

}  // namespace

size_t PaddingAfter(const uint8_t* bytes, size_t available, size_t wanted, Mode mode) {
  size_t got = 0;
  while (got < wanted) {
    const size_t length = mode == Mode::k64 ? PaddingInstructionLength64(bytes + got, available - got)
                                            : PaddingInstructionLength(bytes + got, available - got);
    if (length == 0) break;
    got += length;
  }
  return got;
}

HookFailure BuildTrampoline(const uint8_t* bytes, size_t available, uint64_t origin, uint64_t destination,
                            Trampoline* out, Mode mode) {
  *out = Trampoline{};
  const bool x64 = mode == Mode::k64;
  origin = Wrap(origin, mode);
  destination = Wrap(destination, mode);
  Instruction moved[kMaxMovedInstructions];
  size_t length = 0;
  size_t count = 0;
  bool endsInPadding = false;
  while (length < kPatchLength) {
    Instruction& ins = moved[count];
    if (DecodeInstruction(bytes + length, available - length, &ins, mode) != DecodeStatus::kOk)
      return HookFailure::kUnknownInstruction;
    length += ins.length;
    ++count;
    // int3 is a breakpoint: the code after it runs once a debugger goes on
    // (DbgBreakPoint is CC C3), so it ends nothing.
    const bool ends = ins.flow == Flow::kJmpRel || ins.flow == Flow::kReturn || ins.flow == Flow::kJmpIndirect ||
                      (ins.flow == Flow::kStop && ins.opcode != kOpInt3);
    if (ins.flow == Flow::kLoopRel) return HookFailure::kLoopInstruction;
    // Code that a branch already moved reaches goes on past the end (the C
    // runtimes' _chkesp: jne +1; ret; push ebp; ...): it is the function's.
    if (ends && length < kPatchLength && BranchReaches(moved, count, origin, length, mode)) continue;
    if (ends && length < kPatchLength) {
      // The jump may cover padding after the end, which never runs; never
      // whatever else follows, which may be another function.
      if (PaddingAfter(bytes + length, available - length, kPatchLength - length, mode) < kPatchLength - length)
        return HookFailure::kFunctionTooShort;
      endsInPadding = true;
      break;
    }
  }
  // Padding the jump covers counts as patched too.
  const size_t patched = length < kPatchLength ? kPatchLength : length;

  CodeWriter emit(out->code, kTrampolineCapacity, destination);
  // Branches between moved instructions, bound once every copy has its place.
  struct InnerBranch {
    uint8_t rel32At;
    uint8_t targetOffset;
  } inner[kMaxMovedInstructions];
  size_t innerCount = 0;
  size_t offset = 0;
  for (size_t i = 0; i < count; ++i) {
    const Instruction& ins = moved[i];
    const uint8_t* src = bytes + offset;
    const uint64_t end = origin + offset + ins.length;  // where the original's next instruction starts
    out->originalOffset[i] = static_cast<uint8_t>(offset);
    out->trampolineOffset[i] = static_cast<uint8_t>(emit.size());
    if (ins.relSize != 0) {
      // 66 truncates the target to 16 bits, whatever the displacement's size.
      if (ins.relSize == 2 || ins.operandSize16) return HookFailure::kUnrelocatableBranch;
      const uint64_t target = Wrap(end + static_cast<int64_t>(ins.rel), mode);
      // 70+cc rel8 or 0F 80+cc rel32 (xbegin is the other kJccRel).
      const bool jcc = ins.flow == Flow::kJccRel && (ins.relSize == 1 || (ins.opcode >= 0x80 && ins.opcode <= 0x8F));
      const uint8_t condition =
          static_cast<uint8_t>(ins.opcode - (ins.relSize == 1 ? kOpJccRel8Base : kOpJccRel32Base));
      const uint64_t into = Wrap(target - origin, mode);
      if (into < patched) {
        // Into the replaced bytes: only a jmp or jcc to the start of a moved
        // instruction, which then goes to that instruction's copy here.
        if (!IsLocalBranch(ins) || !StartsInstruction(moved, count, static_cast<size_t>(into)))
          return HookFailure::kBranchIntoPatch;
        if (!(jcc ? emit.JccRel32(condition, emit.Here()) : emit.JmpRel32(emit.Here())))
          return HookFailure::kUnknownInstruction;
        inner[innerCount++] = {static_cast<uint8_t>(emit.size() - 4), static_cast<uint8_t>(into)};
        offset += ins.length;
        continue;
      }
      const uint64_t here = emit.Here();
      const bool last = i + 1 == count;
      // Where the rel32 form ends if written here: rel8 forms widen to it.
      const uint64_t rel32End = here + (jcc ? 6 : 5);
      if (ins.flow == Flow::kCallRel && last && !x64) {
        // The callee returns straight into the original function, past the
        // patch, and one that reads its return address (a PC thunk) sees the
        // original address.
        if (!emit.PushImm32(static_cast<uint32_t>(end)) || !emit.JmpRel32(target))
          return HookFailure::kUnknownInstruction;
      } else if (x64 && (ins.flow == Flow::kJmpRel || ins.flow == Flow::kCallRel || jcc) &&
                 !Rel32Reaches(ins.relSize == 4 ? here + ins.length : rel32End, target)) {
        // Out of a rel32's reach from the trampoline: absolute forms. A jcc
        // becomes the opposite condition over an absolute jump.
        bool ok;
        if (ins.flow == Flow::kJmpRel) {
          ok = emit.JmpAbsolute64(target);
        } else if (ins.flow == Flow::kCallRel) {
          ok = emit.CallAbsolute64(target);
        } else {
          ok = emit.Byte(static_cast<uint8_t>(kOpJccRel8Base + (condition ^ 1))) &&
               emit.Byte(static_cast<uint8_t>(kJmpAbsolute64Size)) && emit.JmpAbsolute64(target);
        }
        if (!ok) return HookFailure::kUnknownInstruction;
      } else if (ins.relSize == 1 && ins.flow == Flow::kJmpRel) {
        // EB rel8 -> E9 rel32
        if (!emit.JmpRel32(target)) return HookFailure::kUnknownInstruction;
      } else if (ins.relSize == 1 && ins.flow == Flow::kJccRel) {
        // 70+cc rel8 -> 0F 80+cc rel32; branch-hint prefixes are dropped.
        if (!emit.JccRel32(condition, target)) return HookFailure::kUnknownInstruction;
      } else {
        // rel32 forms keep their encoding; only the displacement changes.
        if (x64 && !Rel32Reaches(here + ins.length, target)) return HookFailure::kBranchOutOfReach;
        if (!emit.Bytes(src, ins.relOffset)) return HookFailure::kUnknownInstruction;
        if (!emit.Dword(Rel32(here + ins.length, target))) return HookFailure::kUnknownInstruction;
        if (!emit.Bytes(src + ins.relOffset + 4, ins.length - ins.relOffset - 4u))
          return HookFailure::kUnknownInstruction;
      }
    } else if (ins.ripRelative) {
      // Same instruction, its disp32 re-aimed at the same memory.
      const uint64_t target = end + static_cast<int64_t>(ins.disp);
      const uint64_t here = emit.Here();
      if (!Rel32Reaches(here + ins.length, target)) return HookFailure::kRipOutOfReach;
      if (!emit.Bytes(src, ins.dispOffset) || !emit.Dword(Rel32(here + ins.length, target)) ||
          !emit.Bytes(src + ins.dispOffset + 4, ins.length - ins.dispOffset - 4u))
        return HookFailure::kUnknownInstruction;
    } else if (!emit.Bytes(src, ins.length)) {
      return HookFailure::kUnknownInstruction;
    }
    offset += ins.length;
  }
  out->movedLength = static_cast<uint8_t>(length);
  out->count = static_cast<uint8_t>(count);
  for (size_t i = 0; i < innerCount; ++i) {
    size_t at = 0;
    if (!MapToTrampoline(*out, inner[i].targetOffset, &at)) return HookFailure::kBranchIntoPatch;
    const uint32_t rel = static_cast<uint32_t>(at - (inner[i].rel32At + 4u));
    std::memcpy(out->code + inner[i].rel32At, &rel, 4);
  }
  // The last moved instruction never falls through into the padding: no way back.
  out->jumpBackOffset = static_cast<uint8_t>(emit.size());
  if (endsInPadding) {
    out->endsInPadding = true;
  } else if (!(x64 ? emit.Jmp64(origin + length) : emit.JmpRel32(origin + length))) {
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
    case HookFailure::kNone:
      return "none";
    case HookFailure::kUnknownInstruction:
      return "unknown instruction";
    case HookFailure::kFunctionTooShort:
      return "function too short";
    case HookFailure::kLoopInstruction:
      return "loop or jecxz in moved bytes";
    case HookFailure::kBranchIntoPatch:
      return "branch into the patched bytes";
    case HookFailure::kUnrelocatableBranch:
      return "16-bit relative branch";
    case HookFailure::kRipOutOfReach:
      return "RIP-relative operand out of reach";
    case HookFailure::kBranchOutOfReach:
      return "xbegin out of reach";
  }
  return "?";
}

}  // namespace latchkit
