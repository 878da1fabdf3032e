// Whether a relocation block touches the bytes that the entry-point jump covers.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <vector>

#include "process_image.h"

namespace {

std::vector<uint8_t> Blocks(uint32_t page, std::initializer_list<WORD> entries) {
  std::vector<uint8_t> bytes(sizeof(IMAGE_BASE_RELOCATION) + entries.size() * sizeof(WORD));
  IMAGE_BASE_RELOCATION block = {page, static_cast<DWORD>(bytes.size())};
  std::memcpy(bytes.data(), &block, sizeof(block));
  size_t at = sizeof(block);
  for (WORD e : entries) {
    std::memcpy(&bytes[at], &e, sizeof(e));
    at += sizeof(e);
  }
  return bytes;
}

constexpr WORD HighLow(WORD offset) { return static_cast<WORD>(IMAGE_REL_BASED_HIGHLOW << 12 | offset); }

TEST(EntryFixups, FindsFixupsTouchingTheJump) {
  const uint32_t entry = 0x1100;
  const struct {
    const char* label;
    std::vector<uint8_t> blocks;
    bool touches;
  } cases[] = {
      {"fixup inside the jump", Blocks(0x1000, {HighLow(0x103)}), true},
      {"fixup ending in the jump's first byte", Blocks(0x1000, {HighLow(0x0FD)}), true},
      {"fixup right after the jump", Blocks(0x1000, {HighLow(0x105)}), false},
      {"fixup ending right before the jump", Blocks(0x1000, {HighLow(0x0FC)}), false},
      {"64-bit fixup reaching into the jump", Blocks(0x1000, {static_cast<WORD>(IMAGE_REL_BASED_DIR64 << 12 | 0x0FC)}),
       true},
      {"padding entry at the entry", Blocks(0x1000, {static_cast<WORD>(0x100)}), false},
      {"other page", Blocks(0x2000, {HighLow(0x100)}), false},
      {"block size past the data",
       [] {
         auto b = Blocks(0x1000, {HighLow(0x100)});
         b[4] = 0x40;
         return b;
       }(),
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(latchkit::FixupInRange(c.blocks.data(), c.blocks.size(), entry, 5), c.touches);
  }
}

}  // namespace
