// x86-32 instruction-length decoder over a plain byte span: no Win32, so tests
// and the objdump cross-check feed it bytes from files.
#pragma once

#include <cstddef>
#include <cstdint>

namespace latchkit {

enum class DecodeStatus : uint8_t {
  kOk,
  kTruncated,  // the span ends inside the instruction
  kInvalid,    // unknown or invalid in 32-bit mode, or longer than 15 bytes
};

// What an instruction does to the flow of control; drives relocation and the
// "function ends too early" check.
enum class Flow : uint8_t {
  kNext,          // falls through
  kJmpRel,        // EB rel8, E9 rel32
  kJccRel,        // 70-7F rel8, 0F 80-8F rel32
  kCallRel,       // E8 rel32
  kLoopRel,       // E0-E2 loop*, E3 jecxz/jcxz: rel8 only, cannot be widened
  kReturn,        // C2, C3, CA, CB, CF
  kJmpIndirect,   // FF /4, FF /5, EA ptr
  kStop,          // CC int3, F4 hlt, 0F 0B ud2: nothing after it runs
};

struct Instruction {
  uint8_t length = 0;
  uint8_t prefixLength = 0;   // legacy prefixes before the opcode
  bool operandSize16 = false; // 66
  bool addressSize16 = false; // 67
  Flow flow = Flow::kNext;
  uint8_t relOffset = 0;      // where the relative displacement starts
  uint8_t relSize = 0;        // 1, 2 or 4; 0 without one
  int32_t rel = 0;            // sign-extended displacement
  uint8_t opcode = 0;         // last opcode byte (the condition for jcc)
  bool jmpAbsoluteMemory = false;  // FF 25 disp32: jmp [disp32], as in import stubs
  uint32_t memoryAddress = 0;      // disp32 of that form
};

// Decodes the instruction at the start of bytes[0, size).
DecodeStatus DecodeInstruction(const uint8_t* bytes, size_t size, Instruction* out);

}  // namespace latchkit
