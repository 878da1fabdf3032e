#include "decoder.h"

#include <array>

namespace latchkit {
namespace {

constexpr size_t kMaxLength = 15;  // longer encodings raise #GP

// Operand shapes per opcode. Length is all a hook needs, so operands are
// reduced to "ModRM follows" plus immediate and displacement sizes.
enum : uint16_t {
  kNone = 0,
  kModRm = 1 << 0,
  kImm8 = 1 << 1,
  kImm16 = 1 << 2,
  kImmZ = 1 << 3,  // imm16 with 66, else imm32
  kRel8 = 1 << 4,
  kRelZ = 1 << 5,       // rel16 with 66, else rel32
  kBad = 1 << 6,        // invalid or unassigned
  kIrregular = 1 << 7,  // shape decided in code
};

using Table = std::array<uint16_t, 256>;

constexpr void Fill(Table& t, int from, int to, uint16_t flags) {
  for (int i = from; i <= to; ++i) t[i] = flags;
}

constexpr Table MakeOneByte() {
  Table t{};
  // ALU blocks 00-3F: op r/m,r / r,r/m (ModRM), op al,ib / op eAX,iz.
  for (int base = 0x00; base < 0x40; base += 8) {
    Fill(t, base, base + 3, kModRm);
    t[base + 4] = kImm8;
    t[base + 5] = kImmZ;
  }
  t[0x0F] = kIrregular;  // two-byte escape
  t[0x62] = kIrregular;  // bound (ModRM, memory only; mod 11 is EVEX)
  t[0x63] = kModRm;      // arpl
  t[0x68] = kImmZ;       // push iz
  t[0x69] = kModRm | kImmZ;
  t[0x6A] = kImm8;
  t[0x6B] = kModRm | kImm8;
  Fill(t, 0x70, 0x7F, kRel8);  // jcc rel8
  t[0x80] = kModRm | kImm8;
  t[0x81] = kModRm | kImmZ;
  t[0x82] = kModRm | kImm8;
  t[0x83] = kModRm | kImm8;
  Fill(t, 0x84, 0x8E, kModRm);
  t[0x8F] = kIrregular;             // pop r/m (/0 only; other reg values are XOP)
  t[0x9A] = kIrregular;             // call ptr16:32
  Fill(t, 0xA0, 0xA3, kIrregular);  // mov moffs
  t[0xA8] = kImm8;
  t[0xA9] = kImmZ;
  Fill(t, 0xB0, 0xB7, kImm8);
  Fill(t, 0xB8, 0xBF, kImmZ);
  t[0xC0] = kModRm | kImm8;
  t[0xC1] = kModRm | kImm8;
  t[0xC2] = kImm16;      // ret iw
  t[0xC4] = kIrregular;  // les, or VEX with mod 11
  t[0xC5] = kIrregular;  // lds, or VEX with mod 11
  t[0xC6] = kModRm | kImm8;
  t[0xC7] = kIrregular;      // mov r/m,iz; C7 F8 xbegin relz
  t[0xC8] = kImm16 | kImm8;  // enter iw,ib
  t[0xCA] = kImm16;          // retf iw
  t[0xCD] = kImm8;           // int ib
  t[0xD4] = kImm8;           // aam
  t[0xD5] = kImm8;           // aad
  t[0xD6] = kBad;            // salc: undocumented
  Fill(t, 0xD0, 0xD3, kModRm);
  Fill(t, 0xD8, 0xDF, kModRm);  // x87
  Fill(t, 0xE0, 0xE3, kRel8);   // loop/jecxz
  Fill(t, 0xE4, 0xE7, kImm8);   // in/out ib
  t[0xE8] = kRelZ;
  t[0xE9] = kRelZ;
  t[0xEA] = kIrregular;  // jmp ptr16:32
  t[0xEB] = kRel8;
  t[0xF6] = kIrregular;  // group 3: test has an immediate
  t[0xF7] = kIrregular;
  t[0xFE] = kIrregular;  // group 4: /0 /1 only
  t[0xFF] = kIrregular;  // group 5: /7 invalid
  // Prefixes are consumed before the table is read.
  return t;
}

constexpr Table MakeTwoByte() {
  Table t{};
  Fill(t, 0x00, 0xFF, kModRm);
  t[0x04] = kBad;
  Fill(t, 0x05, 0x09, kNone);  // syscall clts sysret invd wbinvd
  t[0x0A] = kBad;
  t[0x0B] = kNone;  // ud2
  t[0x0C] = kBad;
  t[0x0E] = kNone;           // femms
  t[0x0F] = kModRm | kImm8;  // 3DNow!: the opcode is a trailing byte
  Fill(t, 0x24, 0x27, kBad);
  Fill(t, 0x30, 0x35, kNone);  // wrmsr rdtsc rdmsr rdpmc sysenter sysexit
  t[0x36] = kBad;
  t[0x37] = kNone;  // getsec
  t[0x38] = kIrregular;
  t[0x39] = kBad;
  t[0x3A] = kIrregular;
  Fill(t, 0x3B, 0x3F, kBad);
  Fill(t, 0x70, 0x73, kModRm | kImm8);  // pshufw, shift groups
  t[0x77] = kNone;                      // emms
  t[0x78] = kIrregular;                 // vmread, or SSE4a extrq/insertq ib,ib
  t[0x7A] = kBad;
  t[0x7B] = kBad;
  Fill(t, 0x80, 0x8F, kRelZ);  // jcc relz
  Fill(t, 0xA0, 0xA2, kNone);  // push fs, pop fs, cpuid
  t[0xA4] = kModRm | kImm8;
  t[0xA6] = kBad;
  t[0xA7] = kBad;
  Fill(t, 0xA8, 0xAA, kNone);  // push gs, pop gs, rsm
  t[0xAC] = kModRm | kImm8;
  t[0xBA] = kModRm | kImm8;
  t[0xC2] = kModRm | kImm8;
  Fill(t, 0xC4, 0xC6, kModRm | kImm8);
  Fill(t, 0xC8, 0xCF, kNone);  // bswap
  return t;
}

constexpr Table MakeThreeByte38() {
  Table t{};
  Fill(t, 0x00, 0xFF, kBad);
  Fill(t, 0x00, 0x0B, kModRm);  // SSSE3
  t[0x10] = kModRm;
  Fill(t, 0x14, 0x15, kModRm);
  t[0x17] = kModRm;
  Fill(t, 0x1C, 0x1E, kModRm);
  Fill(t, 0x20, 0x25, kModRm);
  Fill(t, 0x28, 0x2B, kModRm);
  Fill(t, 0x30, 0x35, kModRm);
  Fill(t, 0x37, 0x41, kModRm);
  Fill(t, 0x80, 0x82, kModRm);  // invept invvpid invpcid
  Fill(t, 0xC8, 0xCD, kModRm);  // SHA
  t[0xCF] = kModRm;             // gf2p8mulb
  Fill(t, 0xDB, 0xDF, kModRm);  // AES
  Fill(t, 0xF0, 0xF1, kModRm);  // movbe, crc32
  t[0xF5] = kModRm;             // wrussd
  t[0xF6] = kModRm;             // adcx/adox, wrssd
  Fill(t, 0xF8, 0xF9, kModRm);  // movdir64b, movdiri
  return t;
}

constexpr Table MakeThreeByte3A() {
  Table t{};
  Fill(t, 0x00, 0xFF, kBad);
  Fill(t, 0x08, 0x0F, kModRm | kImm8);
  Fill(t, 0x14, 0x17, kModRm | kImm8);
  Fill(t, 0x20, 0x22, kModRm | kImm8);
  Fill(t, 0x40, 0x42, kModRm | kImm8);
  t[0x44] = kModRm | kImm8;  // pclmulqdq
  Fill(t, 0x60, 0x63, kModRm | kImm8);
  t[0xCC] = kModRm | kImm8;  // sha1rnds4
  Fill(t, 0xCE, 0xCF, kModRm | kImm8);
  t[0xDF] = kModRm | kImm8;  // aeskeygenassist
  return t;
}

// One-byte opcodes that 64-bit mode has no more (push/pop of segments, BCD,
// pusha/popa, 82, into, far call and jmp, salc); 40-4F are REX there.
bool InvalidIn64(uint8_t b) {
  switch (b) {
    case 0x06:
    case 0x07:
    case 0x0E:
    case 0x16:
    case 0x17:
    case 0x1E:
    case 0x1F:
    case 0x27:
    case 0x2F:
    case 0x37:
    case 0x3F:
    case 0x60:
    case 0x61:
    case 0x82:
    case 0x9A:
    case 0xCE:
    case 0xD4:
    case 0xD5:
    case 0xD6:
    case 0xEA:
      return true;
    default:
      return false;
  }
}

constexpr Table kOneByte = MakeOneByte();
constexpr Table kTwoByte = MakeTwoByte();
constexpr Table kThreeByte38 = MakeThreeByte38();
constexpr Table kThreeByte3A = MakeThreeByte3A();

bool IsPrefix(uint8_t b) {
  switch (b) {
    case 0x26:
    case 0x2E:
    case 0x36:
    case 0x3E:
    case 0x64:
    case 0x65:  // segments
    case 0x66:
    case 0x67:  // sizes
    case 0xF0:
    case 0xF2:
    case 0xF3:  // lock, rep
      return true;
    default:
      return false;
  }
}

// Reads bytes with a bounds check; every read goes through it.
class Cursor {
 public:
  Cursor(const uint8_t* bytes, size_t size) : bytes_(bytes), size_(size < kMaxLength ? size : kMaxLength) {}
  bool Take(uint8_t* b) {
    if (pos_ >= size_) return false;
    *b = bytes_[pos_++];
    return true;
  }
  bool Peek(uint8_t* b) const {
    if (pos_ >= size_) return false;
    *b = bytes_[pos_];
    return true;
  }
  bool Skip(size_t n) {
    if (size_ - pos_ < n) return false;
    pos_ += n;
    return true;
  }
  size_t pos() const { return pos_; }
  const uint8_t* at(size_t p) const { return bytes_ + p; }
  // The span ran out before the 15-byte limit: truncated, not invalid.
  bool HitLimit() const { return size_ == kMaxLength; }

 private:
  const uint8_t* bytes_;
  size_t size_;
  size_t pos_ = 0;
};

int32_t ReadSigned(const uint8_t* p, uint8_t size) {
  switch (size) {
    case 1:
      return static_cast<int8_t>(p[0]);
    case 2:
      return static_cast<int16_t>(p[0] | (p[1] << 8));
    default:
      return static_cast<int32_t>(p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24));
  }
}

// Length of the ModRM byte's SIB and displacement (the ModRM byte is taken).
// In 64-bit mode mod 00 rm 101 (no SIB) is rip+disp32; ins learns where it lies.
bool SkipAddressing(Cursor& c, uint8_t modrm, bool address16, Mode mode, Instruction* ins) {
  const uint8_t mod = modrm >> 6;
  const uint8_t rm = modrm & 7;
  if (mod == 3) return true;
  if (mode == Mode::k64 && mod == 0 && rm == 5) {
    ins->ripRelative = true;
    ins->dispOffset = static_cast<uint8_t>(c.pos());
    if (!c.Skip(4)) return false;
    ins->disp = ReadSigned(c.at(ins->dispOffset), 4);
    return true;
  }
  if (address16) {
    if (mod == 0) return rm == 6 ? c.Skip(2) : true;
    return c.Skip(mod == 1 ? 1 : 2);
  }
  if (rm == 4) {
    uint8_t sib;
    if (!c.Take(&sib)) return false;
    if (mod == 0 && (sib & 7) == 5) return c.Skip(4);
  }
  if (mod == 0) return rm == 5 ? c.Skip(4) : true;
  return c.Skip(mod == 1 ? 1 : 4);
}

// VEX (C4/C5: always in 64-bit mode, with mod 11 in 32-bit mode): map,
// opcode, ModRM, imm8 where the legacy map has one.
DecodeStatus DecodeVex(Cursor& c, uint8_t lead, bool address16, Mode mode, Instruction* ins) {
  uint8_t map = 1;
  uint8_t b;
  if (!c.Take(&b)) return DecodeStatus::kTruncated;
  if (lead == 0xC4) {
    map = b & 0x1F;
    if (!c.Take(&b)) return DecodeStatus::kTruncated;
  }
  uint8_t op;
  if (!c.Take(&op)) return DecodeStatus::kTruncated;
  uint16_t flags;
  switch (map) {
    case 1:
      if (op == 0x77) return DecodeStatus::kOk;  // vzeroupper/vzeroall
      flags = kTwoByte[op];
      if (flags & (kBad | kRelZ | kIrregular) || !(flags & kModRm)) return DecodeStatus::kInvalid;
      break;
    case 2:
      flags = kModRm;
      break;
    case 3:
      flags = kModRm | kImm8;
      break;
    default:
      return DecodeStatus::kInvalid;
  }
  uint8_t modrm;
  if (!c.Take(&modrm) || !SkipAddressing(c, modrm, address16, mode, ins)) return DecodeStatus::kTruncated;
  if ((flags & kImm8) && !c.Skip(1)) return DecodeStatus::kTruncated;
  return DecodeStatus::kOk;
}

// EVEX (62 in 64-bit mode): three payload bytes, opcode, ModRM; the map is in
// the first payload byte, and map 3 (and map 1's imm8 forms) take an imm8.
// The compressed disp8 has the length of any disp8.
DecodeStatus DecodeEvex(Cursor& c, Instruction* ins) {
  uint8_t p0;
  if (!c.Take(&p0) || !c.Skip(2)) return DecodeStatus::kTruncated;
  uint8_t op;
  if (!c.Take(&op)) return DecodeStatus::kTruncated;
  uint16_t flags;
  switch (p0 & 7) {
    case 1:
      flags = kTwoByte[op];
      if (flags & (kBad | kRelZ | kIrregular) || !(flags & kModRm)) return DecodeStatus::kInvalid;
      break;
    case 2:
    case 5:
    case 6:
      flags = kModRm;
      break;
    case 3:
      flags = kModRm | kImm8;
      break;
    default:
      return DecodeStatus::kInvalid;
  }
  uint8_t modrm;
  if (!c.Take(&modrm) || !SkipAddressing(c, modrm, false, Mode::k64, ins)) return DecodeStatus::kTruncated;
  if ((flags & kImm8) && !c.Skip(1)) return DecodeStatus::kTruncated;
  return DecodeStatus::kOk;
}

DecodeStatus Decode(Cursor& c, Instruction* ins, Mode mode) {
  const bool x64 = mode == Mode::k64;
  uint8_t b;
  bool address32 = false;  // 67 in 64-bit mode: same forms, 32-bit address
  for (;;) {
    if (!c.Take(&b)) return DecodeStatus::kTruncated;
    // REX counts only right before the opcode; one before a legacy prefix is ignored.
    if (x64 && (b & 0xF0) == 0x40) {
      ins->rex = b;
      ins->prefixLength = static_cast<uint8_t>(c.pos());
      continue;
    }
    if (!IsPrefix(b)) break;
    ins->rex = 0;
    if (b == 0x66) ins->operandSize16 = true;
    if (b == 0x67) (x64 ? address32 : ins->addressSize16) = true;
    ins->prefixLength = static_cast<uint8_t>(c.pos());
  }
  const bool rexW = (ins->rex & 0x08) != 0;
  if (rexW) ins->operandSize16 = false;  // REX.W wins over 66
  const bool o16 = ins->operandSize16;
  const bool a16 = ins->addressSize16;
  ins->opcode = b;
  if (x64 && InvalidIn64(b)) return DecodeStatus::kInvalid;

  uint16_t flags = kOneByte[b];
  bool twoByte = false;
  uint8_t modrm = 0;
  auto takeModRm = [&]() -> bool { return c.Take(&modrm) && SkipAddressing(c, modrm, a16, mode, ins); };

  if (flags & kIrregular) {
    switch (b) {
      case 0x0F: {
        twoByte = true;
        if (!c.Take(&b)) return DecodeStatus::kTruncated;
        ins->opcode = b;
        flags = kTwoByte[b];
        if (b == 0x38 || b == 0x3A) {
          uint8_t op;
          if (!c.Take(&op)) return DecodeStatus::kTruncated;
          ins->opcode = op;
          flags = (b == 0x38 ? kThreeByte38 : kThreeByte3A)[op];
        } else if (b == 0x78) {
          // 66 0F 78 /0 ib ib: extrq; F2 0F 78 ib ib: insertq; plain: vmread.
          const uint8_t* p = c.at(0);
          bool sse4a = false;
          for (size_t i = 0; i < ins->prefixLength; ++i) sse4a |= p[i] == 0x66 || p[i] == 0xF2;
          flags = sse4a ? (kModRm | kImm16) : kModRm;
        }
        break;
      }
      case 0x62:
      case 0xC4:
      case 0xC5: {
        uint8_t next;
        if (!c.Peek(&next)) return DecodeStatus::kTruncated;
        if (x64 && b == 0x62) {
          const DecodeStatus evex = DecodeEvex(c, ins);
          ins->length = static_cast<uint8_t>(c.pos());
          return evex;
        }
        if (x64 || (next >> 6) == 3) {
          if (b == 0x62) return DecodeStatus::kInvalid;  // EVEX is not decoded in 32-bit mode
          const DecodeStatus vex = DecodeVex(c, b, a16, mode, ins);
          ins->length = static_cast<uint8_t>(c.pos());
          return vex;
        }
        flags = kModRm;
        break;
      }
      case 0x8F: {
        uint8_t next;
        if (!c.Peek(&next)) return DecodeStatus::kTruncated;
        if (((next >> 3) & 7) != 0) return DecodeStatus::kInvalid;
        flags = kModRm;
        break;
      }
      case 0x9A:
      case 0xEA:
        if (!c.Skip(o16 ? 4 : 6)) return DecodeStatus::kTruncated;
        if (b == 0xEA) ins->flow = Flow::kJmpIndirect;
        ins->length = static_cast<uint8_t>(c.pos());
        return DecodeStatus::kOk;
      case 0xA0:
      case 0xA1:
      case 0xA2:
      case 0xA3:
        // moffs: the address size, 8 bytes in 64-bit mode unless 67 makes it 4
        if (!c.Skip(x64 ? (address32 ? 4 : 8) : (a16 ? 2 : 4))) return DecodeStatus::kTruncated;
        ins->length = static_cast<uint8_t>(c.pos());
        return DecodeStatus::kOk;
      case 0xC7: {
        uint8_t next;
        if (!c.Peek(&next)) return DecodeStatus::kTruncated;
        if (next == 0xF8) {  // C7 F8 relz: xbegin
          c.Skip(1);
          flags = kRelZ;
          break;
        }
        if (((next >> 3) & 7) != 0) return DecodeStatus::kInvalid;
        flags = kModRm | kImmZ;
        break;
      }
      case 0xF6:
      case 0xF7: {
        uint8_t next;
        if (!c.Peek(&next)) return DecodeStatus::kTruncated;
        const bool test = ((next >> 3) & 7) < 2;  // /0 and /1: test r/m,imm
        flags = kModRm | (test ? (b == 0xF6 ? kImm8 : kImmZ) : kNone);
        break;
      }
      case 0xFE:
      case 0xFF: {
        uint8_t next;
        if (!c.Peek(&next)) return DecodeStatus::kTruncated;
        const uint8_t reg = (next >> 3) & 7;
        if (b == 0xFE ? reg > 1 : reg == 7) return DecodeStatus::kInvalid;
        if (b == 0xFF && (reg == 4 || reg == 5)) {
          ins->flow = Flow::kJmpIndirect;
          // FF 25 disp32: jmp [disp32], jmp [rip+disp32] in 64-bit mode
          if (next == 0x25 && !a16 && !address32) ins->jmpAbsoluteMemory = true;
        }
        flags = kModRm;
        break;
      }
      default:
        return DecodeStatus::kInvalid;
    }
  }
  if (flags & kBad) return DecodeStatus::kInvalid;

  if (twoByte && b >= 0x20 && b <= 0x23) {
    // mov to/from cr/dr: the CPU reads ModRM as register form whatever mod says.
    if (!c.Skip(1)) return DecodeStatus::kTruncated;
    flags = kNone;
  }
  if (flags & kModRm) {
    const size_t modrmPos = c.pos();
    if (!takeModRm()) return DecodeStatus::kTruncated;
    if (ins->jmpAbsoluteMemory && !x64) ins->memoryAddress = static_cast<uint32_t>(ReadSigned(c.at(modrmPos + 1), 4));
    const bool reg = (modrm >> 6) == 3;
    // Memory-only forms: lds/les handled above; lea, bound and the far
    // indirect call/jmp need memory.
    if (reg && !twoByte && (b == 0x8D || b == 0x62 || b == 0xC4 || b == 0xC5)) return DecodeStatus::kInvalid;
    if (reg && !twoByte && b == 0xFF && (((modrm >> 3) & 7) == 3 || ((modrm >> 3) & 7) == 5))
      return DecodeStatus::kInvalid;
  }

  if (flags & (kRel8 | kRelZ)) {
    const uint8_t size = (flags & kRel8) ? 1 : (o16 ? 2 : 4);
    ins->relOffset = static_cast<uint8_t>(c.pos());
    if (!c.Skip(size)) return DecodeStatus::kTruncated;
    ins->relSize = size;
    ins->rel = ReadSigned(c.at(ins->relOffset), size);
    if (!twoByte) {
      if (b >= 0x70 && b <= 0x7F)
        ins->flow = Flow::kJccRel;
      else if (b >= 0xE0 && b <= 0xE3)
        ins->flow = Flow::kLoopRel;
      else if (b == 0xE8)
        ins->flow = Flow::kCallRel;
      else if (b == 0xE9 || b == 0xEB)
        ins->flow = Flow::kJmpRel;
      // C7 F8 xbegin: the abort path is a branch too, but it falls through.
      else
        ins->flow = Flow::kJccRel;
    } else {
      ins->flow = Flow::kJccRel;
    }
  }
  if (flags & kImm16 && !c.Skip(2)) return DecodeStatus::kTruncated;
  if (flags & kImm8 && !c.Skip(1)) return DecodeStatus::kTruncated;
  if (flags & kImmZ && !c.Skip(o16 ? 2 : 4)) return DecodeStatus::kTruncated;
  // B8+r with REX.W: mov r64, imm64
  if (rexW && !twoByte && b >= 0xB8 && b <= 0xBF && !c.Skip(4)) return DecodeStatus::kTruncated;

  if (!twoByte) {
    switch (b) {
      case 0xC2:
      case 0xC3:
      case 0xCA:
      case 0xCB:
      case 0xCF:
        ins->flow = Flow::kReturn;
        break;
      case 0xCC:
      case 0xF4:
        ins->flow = Flow::kStop;
        break;
      default:
        break;
    }
  } else if (b == 0x0B) {
    ins->flow = Flow::kStop;
  }
  ins->length = static_cast<uint8_t>(c.pos());
  return DecodeStatus::kOk;
}

}  // namespace

DecodeStatus DecodeInstruction(const uint8_t* bytes, size_t size, Instruction* out, Mode mode) {
  *out = Instruction{};
  Cursor c(bytes, size);
  const DecodeStatus status = Decode(c, out, mode);
  if (status == DecodeStatus::kTruncated && c.HitLimit()) {
    *out = Instruction{};
    return DecodeStatus::kInvalid;  // ran past 15 bytes: no valid encoding
  }
  if (status != DecodeStatus::kOk) *out = Instruction{};
  return status;
}

}  // namespace latchkit
