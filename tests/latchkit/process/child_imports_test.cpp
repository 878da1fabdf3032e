// The block a new process is given: the libraries first, by ordinal 1, the
// program's descriptors after them, and the gate in front of its TLS callbacks;
// in both shapes, whichever tree builds the test.
#include <windows.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "child_imports.h"

namespace {

constexpr uint32_t kBase = 0x00400000, kBlock = 0x00500000;

template <typename T>
T At(const latchkit::ChildImportBlock& b, uint32_t rva) {
  T value;
  std::memcpy(&value, b.bytes.get() + (kBase + rva - kBlock), sizeof(value));
  return value;
}

template <typename Pe>
class ChildImports : public testing::Test {};
struct ShapeName {
  template <typename Pe>
  static std::string GetName(int) {
    return sizeof(typename Pe::Pointer) == 4 ? "Pe32" : "Pe64";
  }
};
using Shapes = testing::Types<latchkit::Pe32, latchkit::Pe64>;
TYPED_TEST_SUITE(ChildImports, Shapes, ShapeName);

TYPED_TEST(ChildImports, LibrariesComeFirstAndTheProgramsImportsFollowUnbound) {
  using Pointer = typename TypeParam::Pointer;
  constexpr uint32_t kPointer = sizeof(Pointer);
  IMAGE_IMPORT_DESCRIPTOR originals[2] = {};
  originals[0].OriginalFirstThunk = 0x2000;
  originals[0].TimeDateStamp = 0xFFFFFFFF;  // bound
  originals[0].Name = 0x2100;
  originals[0].FirstThunk = 0x2200;
  originals[1].Name = 0x2300;  // no lookup table: left as it is
  originals[1].TimeDateStamp = 0x1234;
  originals[1].FirstThunk = 0x2400;
  const Pointer callbacks[] = {0x401000, 0x401100};
  latchkit::ChildImportInput<TypeParam> in;
  in.imageBase = kBase;
  in.blockVa = kBlock;
  in.libraries[0] = "C:\\one\\Latchkit.dll";
  in.libraries[1] = "C:\\two\\hook.dll";
  in.libraryCount = 2;
  in.originals = originals;
  in.originalCount = 2;
  in.hasTls = true;
  in.tls.AddressOfIndex = 0x403000;
  in.tls.AddressOfCallBacks = 0x402000;
  in.callbacks = callbacks;
  in.callbackCount = 2;
  latchkit::ChildImportBlock block;
  ASSERT_EQ(latchkit::BuildChildImportBlock(in, &block), static_cast<DWORD>(NO_ERROR));
  EXPECT_EQ(block.size % 4096, 0u);
  EXPECT_EQ(block.imports.Size, 6 * sizeof(IMAGE_IMPORT_DESCRIPTOR));  // 2 libraries, the gate's, 2 originals, end

  const char* names[] = {"C:\\one\\Latchkit.dll", "C:\\two\\hook.dll", "kernel32.dll"};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(names[i]);
    const auto d = At<IMAGE_IMPORT_DESCRIPTOR>(block, block.imports.VirtualAddress + 20 * i);
    EXPECT_STREQ(reinterpret_cast<const char*>(block.bytes.get() + (kBase + d.Name - kBlock)), names[i]);
    EXPECT_EQ(d.TimeDateStamp, 0u);
    if (i < 2) {
      EXPECT_EQ(At<Pointer>(block, d.OriginalFirstThunk), TypeParam::kOrdinalFlag | 1);
      EXPECT_EQ(At<Pointer>(block, d.OriginalFirstThunk + kPointer), 0u);
      EXPECT_EQ(At<Pointer>(block, d.FirstThunk), TypeParam::kOrdinalFlag | 1);
      EXPECT_EQ(d.OriginalFirstThunk % kPointer, 0u) << "thunks lie on their own size";
    }
  }
  const auto first = At<IMAGE_IMPORT_DESCRIPTOR>(block, block.imports.VirtualAddress + 60);
  EXPECT_EQ(first.Name, 0x2100u);
  EXPECT_EQ(first.TimeDateStamp, 0u) << "a bound entry with a lookup table is resolved afresh";
  const auto second = At<IMAGE_IMPORT_DESCRIPTOR>(block, block.imports.VirtualAddress + 80);
  EXPECT_EQ(second.TimeDateStamp, 0x1234u);
  const auto end = At<IMAGE_IMPORT_DESCRIPTOR>(block, block.imports.VirtualAddress + 100);
  EXPECT_EQ(end.Name, 0u);

  EXPECT_EQ(block.tls.Size, sizeof(typename TypeParam::TlsDirectory));
  const auto tls = At<typename TypeParam::TlsDirectory>(block, block.tls.VirtualAddress);
  EXPECT_EQ(tls.AddressOfIndex, 0x403000u) << "the program's TLS data stays its own";
  const uint32_t list = static_cast<uint32_t>(tls.AddressOfCallBacks - kBase);
  EXPECT_EQ(At<Pointer>(block, list), kBlock) << "the gate runs first";
  EXPECT_EQ(At<Pointer>(block, list + kPointer), 0x401000u);
  EXPECT_EQ(At<Pointer>(block, list + 2 * kPointer), 0x401100u);
  EXPECT_EQ(At<Pointer>(block, list + 3 * kPointer), 0u);
}

TYPED_TEST(ChildImports, RefusesWhatNoDescriptorCouldReach) {
  const struct {
    const char* label;
    uint64_t block;
    size_t libraries;
  } cases[] = {
      {"block below the image", kBase - 0x10000, 1},
      {"block beyond the 4 GB an RVA reaches", kBase + 0xFFFFF000ull, 1},
      {"no library", kBlock, 0},
      {"three libraries", kBlock, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    if (c.block != static_cast<typename TypeParam::Pointer>(c.block)) continue;  // not an address of this shape
    latchkit::ChildImportInput<TypeParam> in;
    in.imageBase = kBase;
    in.blockVa = static_cast<typename TypeParam::Pointer>(c.block);
    in.libraries[0] = in.libraries[1] = "x.dll";
    in.libraryCount = c.libraries;
    latchkit::ChildImportBlock block;
    EXPECT_EQ(latchkit::BuildChildImportBlock(in, &block), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_FALSE(block.bytes);
  }
}

}  // namespace
