// x86-32 and x86-64 instruction-length decoder over a plain byte span: no
// Win32, so tests and the objdump cross-check feed it bytes from files.
#pragma once

#include <cstddef>
#include <cstdint>

namespace latchkit {

// The processor mode the bytes run in. The library hooks in its own mode;
// tests and the cross-check name the other one too.
enum class Mode : uint8_t { k32, k64 };
constexpr Mode kNativeMode = sizeof(void*) == 8 ? Mode::k64 : Mode::k32;

enum class DecodeStatus : uint8_t {
  kOk,
  kTruncated,  // the span ends inside the instruction
  kInvalid,    // unknown or invalid in the mode, or longer than 15 bytes
};

// What an instruction does to the flow of control; drives relocation and the
// "function ends too early" check.
enum class Flow : uint8_t {
  kNext,         // falls through
  kJmpRel,       // EB rel8, E9 rel32
  kJccRel,       // 70-7F rel8, 0F 80-8F rel32
  kCallRel,      // E8 rel32
  kLoopRel,      // E0-E2 loop*, E3 jecxz/jcxz: rel8 only, cannot be widened
  kReturn,       // C2, C3, CA, CB, CF
  kJmpIndirect,  // FF /4, FF /5, EA ptr
  kStop,         // CC int3, F4 hlt, 0F 0B ud2: nothing after it runs
};

struct Instruction {
  uint8_t length = 0;
  uint8_t prefixLength = 0;    // legacy prefixes (and REX) before the opcode
  bool operandSize16 = false;  // 66 (and no REX.W)
  bool addressSize16 = false;  // 67 in 32-bit mode
  uint8_t rex = 0;             // the REX prefix that applies (40-4F), 0 without one
  Flow flow = Flow::kNext;
  uint8_t relOffset = 0;  // where the relative displacement starts
  uint8_t relSize = 0;    // 1, 2 or 4; 0 without one
  int32_t rel = 0;        // sign-extended displacement
  uint8_t opcode = 0;     // last opcode byte (the condition for jcc)
  // FF 25 disp32, as in import stubs: jmp [disp32] in 32-bit mode, jmp
  // [rip+disp32] in 64-bit mode (ripRelative then says so).
  bool jmpAbsoluteMemory = false;
  uint32_t memoryAddress = 0;  // disp32 of that form in 32-bit mode
  // 64-bit mode: a ModRM operand at rip+disp32, relative to the instruction's end.
  bool ripRelative = false;
  uint8_t dispOffset = 0;  // where that disp32 starts
  int32_t disp = 0;
};

// Decodes the instruction at the start of bytes[0, size) as it runs in mode.
DecodeStatus DecodeInstruction(const uint8_t* bytes, size_t size, Instruction* out, Mode mode = kNativeMode);

}  // namespace latchkit
