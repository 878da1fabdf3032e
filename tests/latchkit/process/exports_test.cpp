// DetourEnumerateExports against GetProcAddress on real modules, and against
// hand-built images, whole and corrupt.
#include <windows.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "latchkit.h"
#include "process_fixture.h"

namespace {

struct Export {
  ULONG ordinal;
  std::string name;  // empty: by ordinal only
  bool named;
  PVOID code;
};

struct Walk {
  std::vector<Export> exports;
  size_t stopAfter = SIZE_MAX;
};

BOOL CALLBACK Collect(PVOID context, ULONG ordinal, LPCSTR name, PVOID code) {
  auto* walk = static_cast<Walk*>(context);
  walk->exports.push_back({ordinal, name ? name : "", name != nullptr, code});
  return walk->exports.size() < walk->stopAfter;
}

// Each export agrees with GetProcAddress by name and by ordinal; forwarded
// exports come with a null address and still resolve through GetProcAddress.
void ExpectMatchesGetProcAddress(HMODULE module, const Walk& walk) {
  for (const Export& e : walk.exports) {
    SCOPED_TRACE(e.name + " #" + std::to_string(e.ordinal));
    FARPROC byOrdinal = GetProcAddress(module, MAKEINTRESOURCEA(e.ordinal));
    ASSERT_NE(byOrdinal, nullptr);
    if (e.code != nullptr) {
      EXPECT_EQ(reinterpret_cast<PVOID>(byOrdinal), e.code);
    }
    if (e.named) {
      FARPROC byName = GetProcAddress(module, e.name.c_str());
      EXPECT_EQ(byName, byOrdinal);
    }
  }
}

TEST(EnumerateExports, MatchesGetProcAddressForLoadedModules) {
  for (const char* name : {"kernel32.dll", "Latchkit.dll"}) {
    SCOPED_TRACE(name);
    HMODULE module = GetModuleHandleA(name);
    ASSERT_NE(module, nullptr);
    Walk walk;
    SetLastError(0xdeadbeef);
    ASSERT_TRUE(DetourEnumerateExports(module, &walk, Collect)) << GetLastError();
    ExpectMatchesGetProcAddress(module, walk);
    if (std::string(name) == "kernel32.dll") {
      EXPECT_GT(walk.exports.size(), 500u);
    } else {
      ASSERT_EQ(walk.exports.size(), 10u);
      EXPECT_EQ(walk.exports[0].ordinal, 1u);
      EXPECT_EQ(walk.exports[0].name, "DetourTransactionBegin");
      EXPECT_EQ(walk.exports[8].ordinal, 9u);
      EXPECT_EQ(walk.exports[8].name, "LatchkitLastRefusal");
      EXPECT_EQ(walk.exports[9].ordinal, 10u);
      EXPECT_EQ(walk.exports[9].name, "DetourCreateProcessWithDllW");
    }
  }
}

TEST(EnumerateExports, WalksHookLibraryMappedWithoutResolving) {
  HMODULE module =
      LoadLibraryExA(lkprocess::BinPath("Pacemark_D3D9.dll").c_str(), nullptr, DONT_RESOLVE_DLL_REFERENCES);
  ASSERT_NE(module, nullptr) << GetLastError();
  Walk walk;
  EXPECT_TRUE(DetourEnumerateExports(module, &walk, Collect));
  ASSERT_EQ(walk.exports.size(), 2u);
  EXPECT_EQ(walk.exports[0].ordinal, 1u);
  EXPECT_EQ(walk.exports[0].name, "ExportCallback");
  EXPECT_EQ(walk.exports[1].ordinal, 2u);
  EXPECT_EQ(walk.exports[1].name, "TimerEvent");
  ExpectMatchesGetProcAddress(module, walk);
  FreeLibrary(module);
}

TEST(EnumerateExports, StopsWhenTheCallbackSaysSo) {
  Walk walk;
  walk.stopAfter = 3;
  EXPECT_TRUE(DetourEnumerateExports(GetModuleHandleA("kernel32.dll"), &walk, Collect));
  EXPECT_EQ(walk.exports.size(), 3u);
}

// A mapped image built by hand, ending exactly where readable memory ends, so
// a read past it faults. Layout (RVAs):
//   0x000 DOS header, e_lfanew 0x40     0x040 NT headers, optional header to 0x138
//   0x200 export directory, size 0x100  0x230 functions[4]  0x240 names[3]  0x250 ordinals[3]
//   0x260 "Alpha" 0x270 "Beta" 0x280 "Forward"  0x2C0 "OTHER.Func"  0x2F0 "synthetic.dll"
//   0x380, 0x390 code
// Exports: ordinal 5 "Alpha" and "Beta" (aliases), 6 a gap, 7 by ordinal only,
// 8 "Forward" forwarded.
constexpr size_t kImageSize = 0x400;
constexpr size_t kOptional = 0x58;
constexpr size_t kDirectory = 0x200;

class Image {
 public:
  Image() {
    // Two pages reserved, the first committed: the image fills the end of it.
    region_ = static_cast<uint8_t*>(VirtualAlloc(nullptr, 0x2000, MEM_RESERVE, PAGE_NOACCESS));
    VirtualAlloc(region_, 0x1000, MEM_COMMIT, PAGE_READWRITE);
    base_ = region_ + 0x1000 - kImageSize;
    std::memset(base_, 0, kImageSize);
    Put16(0, IMAGE_DOS_SIGNATURE);
    Put32(0x3C, 0x40);
    Put32(0x40, IMAGE_NT_SIGNATURE);
    Put16(0x44, IMAGE_FILE_MACHINE_I386);
    Put16(0x54, sizeof(IMAGE_OPTIONAL_HEADER32));
    Put16(0x56, IMAGE_FILE_EXECUTABLE_IMAGE | IMAGE_FILE_32BIT_MACHINE | IMAGE_FILE_DLL);
    Put16(kOptional, IMAGE_NT_OPTIONAL_HDR32_MAGIC);
    Put32(kOptional + offsetof(IMAGE_OPTIONAL_HEADER32, SizeOfImage), kImageSize);
    Put32(kOptional + offsetof(IMAGE_OPTIONAL_HEADER32, SizeOfHeaders), 0x200);
    Put32(kOptional + offsetof(IMAGE_OPTIONAL_HEADER32, NumberOfRvaAndSizes), 16);
    Put32(kOptional + offsetof(IMAGE_OPTIONAL_HEADER32, DataDirectory), kDirectory);
    Put32(kOptional + offsetof(IMAGE_OPTIONAL_HEADER32, DataDirectory) + 4, 0x100);
    Put32(kDirectory + offsetof(IMAGE_EXPORT_DIRECTORY, Name), 0x2F0);
    Put32(kDirectory + offsetof(IMAGE_EXPORT_DIRECTORY, Base), 5);
    Put32(kDirectory + offsetof(IMAGE_EXPORT_DIRECTORY, NumberOfFunctions), 4);
    Put32(kDirectory + offsetof(IMAGE_EXPORT_DIRECTORY, NumberOfNames), 3);
    Put32(kDirectory + offsetof(IMAGE_EXPORT_DIRECTORY, AddressOfFunctions), 0x230);
    Put32(kDirectory + offsetof(IMAGE_EXPORT_DIRECTORY, AddressOfNames), 0x240);
    Put32(kDirectory + offsetof(IMAGE_EXPORT_DIRECTORY, AddressOfNameOrdinals), 0x250);
    const uint32_t functions[] = {0x380, 0, 0x390, 0x2C0};
    for (int i = 0; i < 4; ++i) Put32(0x230 + 4 * i, functions[i]);
    const uint32_t names[] = {0x260, 0x270, 0x280};
    const uint16_t ordinals[] = {0, 0, 3};
    for (int i = 0; i < 3; ++i) {
      Put32(0x240 + 4 * i, names[i]);
      Put16(0x250 + 2 * i, ordinals[i]);
    }
    PutText(0x260, "Alpha");
    PutText(0x270, "Beta");
    PutText(0x280, "Forward");
    PutText(0x2C0, "OTHER.Func");
    PutText(0x2F0, "synthetic.dll");
    base_[0x380] = 0xC3;  // C3: ret
    base_[0x390] = 0xC3;
  }
  ~Image() { VirtualFree(region_, 0, MEM_RELEASE); }
  Image(const Image&) = delete;
  Image& operator=(const Image&) = delete;

  void Put16(size_t at, uint16_t v) { std::memcpy(base_ + at, &v, 2); }
  void Put32(size_t at, uint32_t v) { std::memcpy(base_ + at, &v, 4); }
  void PutText(size_t at, const char* text) { std::memcpy(base_ + at, text, std::strlen(text) + 1); }
  void Fill(size_t at, size_t n, uint8_t v) { std::memset(base_ + at, v, n); }
  uint8_t* base() const { return base_; }
  HMODULE module() const { return reinterpret_cast<HMODULE>(base_); }

 private:
  uint8_t* region_;
  uint8_t* base_;
};

TEST(EnumerateExports, WalksBuiltImage) {
  Image image;
  Walk walk;
  ASSERT_TRUE(DetourEnumerateExports(image.module(), &walk, Collect)) << GetLastError();
  ASSERT_EQ(walk.exports.size(), 4u);
  const struct {
    ULONG ordinal;
    const char* name;
    size_t rva;  // 0: null address
  } expected[] = {{5, "Alpha", 0x380}, {5, "Beta", 0x380}, {7, nullptr, 0x390}, {8, "Forward", 0}};
  for (size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    const Export& e = walk.exports[i];
    EXPECT_EQ(e.ordinal, expected[i].ordinal);
    EXPECT_EQ(e.named, expected[i].name != nullptr);
    if (expected[i].name) {
      EXPECT_EQ(e.name, expected[i].name);
    }
    EXPECT_EQ(e.code, expected[i].rva ? image.base() + expected[i].rva : nullptr);
  }
}

// Only what the walk reads must be readable: code in a section that is not
// (here: reserved memory past the committed page) is only pointed at.
TEST(EnumerateExports, WalksImageWhoseCodeIsUnreadable) {
  Image image;
  image.Put32(kOptional + offsetof(IMAGE_OPTIONAL_HEADER32, SizeOfImage), kImageSize + 0x1000);
  image.Put32(0x230, kImageSize + 0x80);
  Walk walk;
  ASSERT_TRUE(DetourEnumerateExports(image.module(), &walk, Collect)) << GetLastError();
  ASSERT_EQ(walk.exports.size(), 4u);
  EXPECT_EQ(walk.exports[0].code, image.base() + kImageSize + 0x80);
}

TEST(EnumerateExports, ImageWithoutExportsHasNone) {
  for (int variant = 0; variant < 2; ++variant) {
    SCOPED_TRACE(variant ? "no directories" : "empty export entry");
    Image image;
    if (variant)
      image.Put32(kOptional + offsetof(IMAGE_OPTIONAL_HEADER32, NumberOfRvaAndSizes), 0);
    else
      image.Fill(kOptional + offsetof(IMAGE_OPTIONAL_HEADER32, DataDirectory), 8, 0);
    Walk walk;
    EXPECT_TRUE(DetourEnumerateExports(image.module(), &walk, Collect));
    EXPECT_TRUE(walk.exports.empty());
  }
}

TEST(EnumerateExports, RejectsCorruptImages) {
  const size_t dataDirectory = kOptional + offsetof(IMAGE_OPTIONAL_HEADER32, DataDirectory);
  const size_t sizeOfImage = kOptional + offsetof(IMAGE_OPTIONAL_HEADER32, SizeOfImage);
  const size_t rvaCount = kOptional + offsetof(IMAGE_OPTIONAL_HEADER32, NumberOfRvaAndSizes);
  auto field = [](size_t member) { return kDirectory + member; };
  // The part of the image past kImageSize is reserved, never committed: a read there faults.
  const uint32_t wide = kImageSize + 0x1000;
  struct Case {
    const char* label;
    size_t at;
    uint32_t value;
    int width;               // 2 or 4 bytes
    uint32_t imageSize = 0;  // non-zero: SizeOfImage too
  } cases[] = {
      {"DOS magic", 0, 0x5A4E, 2},
      {"e_lfanew negative", 0x3C, 0x80000000u, 4},
      {"e_lfanew past the image", 0x3C, kImageSize - 2, 4},
      {"e_lfanew far past the image", 0x3C, 0x7FFFFFF0u, 4},
      {"NT signature", 0x40, 0x00004550 + 1, 4},
      {"optional header too small", 0x54, offsetof(IMAGE_OPTIONAL_HEADER32, DataDirectory) - 4, 2},
      {"optional header past the image", 0x54, 0xFFFF, 2},
      {"section table past the image", 0x46, 0x100, 2},
      {"optional header magic", kOptional, 0x10C, 2},
      {"more directories than the format has", rvaCount, 17, 4},
      {"more directories than the header holds", 0x54, offsetof(IMAGE_OPTIONAL_HEADER32, DataDirectory) + 8, 2},
      {"SizeOfImage smaller than the headers", sizeOfImage, 0x100, 4},
      {"SizeOfImage cuts the export directory", sizeOfImage, 0x238, 4},
      {"export directory past the image", dataDirectory, kImageSize - 8, 4},
      {"export directory size past the image", dataDirectory + 4, kImageSize, 4},
      {"export directory RVA wraps", dataDirectory, 0xFFFFFF00u, 4},
      {"function table past the image", field(offsetof(IMAGE_EXPORT_DIRECTORY, AddressOfFunctions)), kImageSize - 8, 4},
      {"function count huge", field(offsetof(IMAGE_EXPORT_DIRECTORY, NumberOfFunctions)), 0x40000001u, 4},
      {"name table past the image", field(offsetof(IMAGE_EXPORT_DIRECTORY, AddressOfNames)), kImageSize - 4, 4},
      {"name count huge", field(offsetof(IMAGE_EXPORT_DIRECTORY, NumberOfNames)), 0x80000000u, 4},
      {"ordinal table past the image", field(offsetof(IMAGE_EXPORT_DIRECTORY, AddressOfNameOrdinals)), kImageSize - 2,
       4},
      {"name ordinal past the function table", 0x252, 4, 2},
      {"name RVA past the image", 0x244, kImageSize, 4},
      {"name runs to the end of the image", 0x244, kImageSize - 3, 4},
      {"function RVA past the image", 0x238, kImageSize, 4},
      {"export directory in unreadable memory", dataDirectory, kImageSize + 0x100, 4, wide},
      {"function table in unreadable memory", field(offsetof(IMAGE_EXPORT_DIRECTORY, AddressOfFunctions)),
       kImageSize - 8, 4, wide},
      {"name in unreadable memory", 0x244, kImageSize + 0x10, 4, wide},
      {"name running into unreadable memory", 0x244, kImageSize - 3, 4, wide},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Image image;
    image.Fill(kImageSize - 3, 3, 'x');  // no terminator before the end
    if (c.imageSize) image.Put32(sizeOfImage, c.imageSize);
    if (c.width == 2)
      image.Put16(c.at, static_cast<uint16_t>(c.value));
    else
      image.Put32(c.at, c.value);
    Walk walk;
    SetLastError(0xdeadbeef);
    EXPECT_FALSE(DetourEnumerateExports(image.module(), &walk, Collect));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BAD_EXE_FORMAT));
    EXPECT_TRUE(walk.exports.empty()) << "nothing may be reported from a corrupt image";
  }
}

TEST(EnumerateExports, RejectsForwarderWithoutEnd) {
  Image image;
  // The export directory reaches the end of the image; the forwarder string at its end has no terminator.
  image.Put32(kOptional + offsetof(IMAGE_OPTIONAL_HEADER32, DataDirectory) + 4, kImageSize - kDirectory);
  image.Put32(0x23C, kImageSize - 3);
  image.Fill(kImageSize - 3, 3, 'x');
  Walk walk;
  EXPECT_FALSE(DetourEnumerateExports(image.module(), &walk, Collect));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BAD_EXE_FORMAT));
}

TEST(EnumerateExports, RejectsWhatIsNoModule) {
  Image image;
  Walk walk;
  const struct {
    const char* label;
    HMODULE module;
    LatchkitExportCallback callback;
    DWORD error;
  } cases[] = {
      {"null module", nullptr, Collect, ERROR_INVALID_PARAMETER},
      {"null callback", image.module(), nullptr, ERROR_INVALID_PARAMETER},
      {"data-file handle", reinterpret_cast<HMODULE>(image.base() + 1), Collect, ERROR_INVALID_PARAMETER},
      {"unreadable memory", reinterpret_cast<HMODULE>(image.base() + kImageSize), Collect, ERROR_BAD_EXE_FORMAT},
      {"headers run into unreadable memory", reinterpret_cast<HMODULE>(image.base() + kImageSize - 0x40), Collect,
       ERROR_BAD_EXE_FORMAT},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    SetLastError(0xdeadbeef);
    EXPECT_FALSE(DetourEnumerateExports(c.module, &walk, c.callback));
    EXPECT_EQ(GetLastError(), c.error);
  }
  EXPECT_TRUE(walk.exports.empty());
}

}  // namespace
