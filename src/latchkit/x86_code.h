// The one writer of x86 machine code in this library (32- and 64-bit):
// bounded, so a full buffer is an error and never an overrun, and aware of
// the address the code will run at, so relative branches are encoded where
// they are written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>

namespace latchkit {

constexpr uint8_t kOpJmpRel32 = 0xE9;      // E9 rel32: jmp
constexpr uint8_t kOpJmpRel8 = 0xEB;       // EB rel8: jmp short
constexpr uint8_t kOpPushImm32 = 0x68;     // 68 imm32: push
constexpr uint8_t kOpTwoByte = 0x0F;       // 0F: two-byte opcode escape
constexpr uint8_t kOpJccRel32Base = 0x80;  // 0F 80+cc rel32: jcc
constexpr uint8_t kOpJccRel8Base = 0x70;   // 70+cc rel8: jcc
constexpr uint8_t kOpInt3 = 0xCC;          // CC: int3
constexpr uint8_t kOpNop = 0x90;           // 90: nop
constexpr uint8_t kOpCallRel32 = 0xE8;     // E8 rel32: call
constexpr uint8_t kOpIndirect = 0xFF;      // FF /2 call, FF /4 jmp
constexpr uint8_t kModRmJmpRip = 0x25;     // FF 25 disp32: jmp [rip+disp32] (64-bit mode)
constexpr uint8_t kModRmCallRip = 0x15;    // FF 15 disp32: call [rip+disp32] (64-bit mode)
constexpr size_t kJmpRel32Size = 5;
constexpr size_t kJmpAbsolute64Size = 14;  // FF 25 00000000, then the address

// rel32 of a branch whose instruction ends at end and lands at to (in 32-bit
// mode every address is within reach of every other).
constexpr uint32_t Rel32(uint64_t end, uint64_t to) { return static_cast<uint32_t>(to - end); }
// True when a rel32 from end reaches to in 64-bit mode.
constexpr bool Rel32Reaches(uint64_t end, uint64_t to) {
  const int64_t distance = static_cast<int64_t>(to - end);
  return distance >= INT32_MIN && distance <= INT32_MAX;
}

class CodeWriter {
 public:
  // Writes into out[0, capacity); out[0] will run at address.
  CodeWriter(uint8_t* out, size_t capacity, uint64_t address) : out_(out), capacity_(capacity), address_(address) {}

  bool Byte(uint8_t b) {
    if (size_ >= capacity_) return ok_ = false;
    out_[size_++] = b;
    return true;
  }
  bool Bytes(std::initializer_list<uint8_t> bytes) {
    for (uint8_t b : bytes)
      if (!Byte(b)) return false;
    return true;
  }
  bool Bytes(const uint8_t* p, size_t n) {
    if (n > capacity_ - size_) return ok_ = false;
    std::memcpy(out_ + size_, p, n);
    size_ += n;
    return true;
  }
  bool Dword(uint32_t v) {
    if (capacity_ - size_ < 4) return ok_ = false;
    std::memcpy(out_ + size_, &v, 4);
    size_ += 4;
    return true;
  }
  bool Qword(uint64_t v) {
    if (capacity_ - size_ < 8) return ok_ = false;
    std::memcpy(out_ + size_, &v, 8);
    size_ += 8;
    return true;
  }
  // E9 rel32: jmp to
  bool JmpRel32(uint64_t to) { return Byte(kOpJmpRel32) && Dword(Rel32(Here() + 4, to)); }
  // E8 rel32: call to
  bool CallRel32(uint64_t to) { return Byte(kOpCallRel32) && Dword(Rel32(Here() + 4, to)); }
  // 64-bit mode, FF 25 00000000 imm64: jmp [rip+0], the address right after it
  bool JmpAbsolute64(uint64_t to) { return Bytes({kOpIndirect, kModRmJmpRip, 0, 0, 0, 0}) && Qword(to); }
  // 64-bit mode, FF 15 02000000; EB 08; imm64: call [rip+2] over a short jump
  // that steps past the address when the callee returns
  bool CallAbsolute64(uint64_t to) {
    return Bytes({kOpIndirect, kModRmCallRip, 2, 0, 0, 0, kOpJmpRel8, 8}) && Qword(to);
  }
  // 64-bit mode: jmp rel32 where it reaches, else the absolute form
  bool Jmp64(uint64_t to) { return Rel32Reaches(Here() + kJmpRel32Size, to) ? JmpRel32(to) : JmpAbsolute64(to); }
  // 0F 80+cc rel32: jcc to
  bool JccRel32(uint8_t condition, uint64_t to) {
    return Byte(kOpTwoByte) && Byte(static_cast<uint8_t>(kOpJccRel32Base + condition)) && Dword(Rel32(Here() + 4, to));
  }
  // 68 imm32: push value
  bool PushImm32(uint32_t value) { return Byte(kOpPushImm32) && Dword(value); }
  // A rel8 to be bound later to a forward label; returns where it lies.
  size_t ForwardRel8() {
    Byte(0);
    return size_ - 1;
  }
  // Points the rel8 at `at` to the current position. False when out of reach.
  bool BindRel8(size_t at) {
    const size_t distance = size_ - (at + 1);
    if (at >= size_ || distance > 127) return ok_ = false;
    out_[at] = static_cast<uint8_t>(distance);
    return true;
  }

  size_t size() const { return size_; }
  uint64_t Here() const { return address_ + size_; }
  // False once anything did not fit or reach.
  bool ok() const { return ok_; }

 private:
  uint8_t* out_;
  size_t capacity_;
  uint64_t address_;
  size_t size_ = 0;
  bool ok_ = true;
};

}  // namespace latchkit
