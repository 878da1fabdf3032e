#include "api_scan.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "command_line.h"
#include "test_support.h"

namespace {

constexpr int32_t kOgl = 0, kD3D8 = 1, kD3D9 = 2, kD3D10 = 3;

// A small image with one section that holds the import tables, made here so
// that every layout a linker might write can be set up.
struct ImageLayout {
  bool pe64 = false;
  std::vector<std::string> imports;
  std::vector<std::string> delayImports;
  bool delayByAddress = false;  // the oldest delay-load form: names as addresses
};

constexpr uint32_t kSectionRva = 0x1000;
constexpr uint32_t kSectionOffset = 0x200;
constexpr uint64_t kImageBase = 0x400000;

void Put16(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  b[at] = static_cast<uint8_t>(v), b[at + 1] = static_cast<uint8_t>(v >> 8);
}
void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

std::vector<uint8_t> MakeImage(const ImageLayout& layout) {
  std::vector<uint8_t> section((layout.imports.size() + 1) * 20 + (layout.delayImports.size() + 1) * 32, 0);
  auto addName = [&](const std::string& name) {
    const uint32_t rva = kSectionRva + static_cast<uint32_t>(section.size());
    section.insert(section.end(), name.begin(), name.end());
    section.push_back(0);
    return rva;
  };
  for (size_t i = 0; i < layout.imports.size(); ++i) Put32(section, i * 20 + 12, addName(layout.imports[i]));
  const size_t delayAt = (layout.imports.size() + 1) * 20;
  for (size_t i = 0; i < layout.delayImports.size(); ++i) {
    const uint32_t rva = addName(layout.delayImports[i]);
    Put32(section, delayAt + i * 32, layout.delayByAddress ? 0 : 1);
    Put32(section, delayAt + i * 32 + 4, layout.delayByAddress ? static_cast<uint32_t>(kImageBase) + rva : rva);
  }

  std::vector<uint8_t> image(kSectionOffset, 0);
  image[0] = 'M', image[1] = 'Z';
  Put32(image, 0x3C, 0x40);
  std::memcpy(&image[0x40], "PE\0\0", 4);
  const size_t fileHeader = 0x44, optional = fileHeader + 20;
  const uint32_t optionalSize = layout.pe64 ? 240 : 224;
  Put16(image, fileHeader, layout.pe64 ? 0x8664 : 0x14C);
  Put16(image, fileHeader + 2, 1);
  Put16(image, fileHeader + 16, optionalSize);
  Put16(image, optional, layout.pe64 ? 0x20B : 0x10B);
  if (layout.pe64) {
    Put32(image, optional + 24, static_cast<uint32_t>(kImageBase));
  } else {
    Put32(image, optional + 28, static_cast<uint32_t>(kImageBase));
  }
  Put32(image, optional + 60, kSectionOffset);  // size of the headers
  const size_t count = optional + (layout.pe64 ? 108 : 92);
  Put32(image, count, 16);
  const size_t directories = count + 4;
  if (!layout.imports.empty())
    Put32(image, directories + 1 * 8, kSectionRva), Put32(image, directories + 1 * 8 + 4, 20);
  if (!layout.delayImports.empty()) {
    Put32(image, directories + 13 * 8, kSectionRva + static_cast<uint32_t>(delayAt));
    Put32(image, directories + 13 * 8 + 4, 32);
  }
  const size_t header = optional + optionalSize;
  std::memcpy(&image[header], ".idata", 6);
  Put32(image, header + 8, static_cast<uint32_t>(section.size()));
  Put32(image, header + 12, kSectionRva);
  Put32(image, header + 16, static_cast<uint32_t>(section.size()));
  Put32(image, header + 20, kSectionOffset);
  image.insert(image.end(), section.begin(), section.end());
  return image;
}

std::vector<std::string> Imports(const std::vector<uint8_t>& image) {
  return ImportedLibraries(image.data(), image.size());
}

TEST(ImportedLibraries, ReadsPlainAndDelayImportsOfBothBitnesses) {
  for (bool pe64 : {false, true}) {
    for (bool byAddress : {false, true}) {
      SCOPED_TRACE(std::string(pe64 ? "PE32+" : "PE32") + (byAddress ? ", delay names as addresses" : ""));
      ImageLayout layout;
      layout.pe64 = pe64;
      layout.imports = {"KERNEL32.dll", "d3d9.dll"};
      layout.delayImports = {"OPENGL32.DLL"};
      layout.delayByAddress = byAddress;
      EXPECT_EQ(Imports(MakeImage(layout)), (std::vector<std::string>{"KERNEL32.dll", "d3d9.dll", "OPENGL32.DLL"}));
    }
  }
}

TEST(ImportedLibraries, CorruptImagesGiveWhatCanBeReadAndNeverReadPastTheEnd) {
  ImageLayout layout;
  layout.imports = {"user32.dll", "d3d8.dll"};
  layout.delayImports = {"dxgi.dll"};
  const std::vector<uint8_t> good = MakeImage(layout);
  ASSERT_EQ(Imports(good).size(), 3u);
  // Offsets into MakeImage's PE32 layout.
  const struct {
    const char* label;
    void (*spoil)(std::vector<uint8_t>&);
    size_t namesLeft;
  } cases[] = {
      {"empty file", [](std::vector<uint8_t>& b) { b.clear(); }, 0},
      {"text, not an image",
       [](std::vector<uint8_t>& b) {
         b.assign({'h', 'e', 'l', 'l', 'o'});
       },
       0},
      {"cut inside the DOS header", [](std::vector<uint8_t>& b) { b.resize(0x3E); }, 0},
      {"PE header offset past the end", [](std::vector<uint8_t>& b) { Put32(b, 0x3C, 0xFFFFFFF0); }, 0},
      {"no PE signature", [](std::vector<uint8_t>& b) { b[0x41] = 'X'; }, 0},
      {"unknown optional header", [](std::vector<uint8_t>& b) { Put16(b, 0x58, 0x107); }, 0},
      {"cut inside the section table", [](std::vector<uint8_t>& b) { b.resize(0x58 + 224 + 20); }, 0},
      {"more sections than the file holds", [](std::vector<uint8_t>& b) { Put16(b, 0x46, 0xFFFF); }, 3},
      {"section sizes past the end",
       [](std::vector<uint8_t>& b) { Put32(b, 0x58 + 224 + 8, 0x7FFFFFFF), Put32(b, 0x58 + 224 + 16, 0x7FFFFFFF); }, 3},
      {"import table outside every section", [](std::vector<uint8_t>& b) { Put32(b, 0x58 + 96 + 8, 0x7FFF0000); }, 1},
      {"directory count past the header's room", [](std::vector<uint8_t>& b) { Put32(b, 0x58 + 92, 0xFFFFFFFF); }, 3},
      {"directory count without the delay table", [](std::vector<uint8_t>& b) { Put32(b, 0x58 + 92, 2); }, 2},
      {"file cut in the middle of a name", [](std::vector<uint8_t>& b) { b.resize(b.size() - 3); }, 2},
      {"name without an end",
       [](std::vector<uint8_t>& b) {
         while (b.back() == 0) b.pop_back();
         b.back() = 'x';
       },
       2},
      {"name RVA nowhere", [](std::vector<uint8_t>& b) { Put32(b, 0x200 + 12, 0x90000000); }, 2},
      {"descriptors run to the end without a closing one",
       [](std::vector<uint8_t>& b) {
         for (size_t at = 0x200 + 40; at + 4 <= b.size(); at += 4) Put32(b, at, 0x1028);
       },
       0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    std::vector<uint8_t> image = good;
    c.spoil(image);
    EXPECT_EQ(Imports(image).size(), c.namesLeft);
  }
}

TEST(RendererForLibraries, TakesTheFirstApiInOrderAndFallsBackToDirect3D9) {
  const struct {
    const char* label;
    std::vector<std::string> libraries;
    int32_t row;
  } cases[] = {
      {"none", {"kernel32.dll", "user32.dll"}, kD3D9},
      {"nothing at all", {}, kD3D9},
      {"d3d12", {"d3d12.dll"}, kD3D10},
      {"d3d11", {"D3D11.dll"}, kD3D10},
      {"dxgi", {"dxgi.dll"}, kD3D10},
      {"d3d10", {"d3d10.dll"}, kD3D10},
      {"d3d10_1", {"d3d10_1.dll"}, kD3D10},
      {"opengl32", {"OPENGL32.dll"}, kOgl},
      {"d3d9", {"d3d9.dll"}, kD3D9},
      {"d3d8", {"d3d8.DLL"}, kD3D8},
      {"without the .dll ending", {"d3d8"}, kD3D8},
      {"order decides, not position", {"d3d8.dll", "opengl32.dll", "d3d9.dll"}, kOgl},
      {"dxgi before d3d9", {"d3d9.dll", "dxgi.dll"}, kD3D10},
      {"d3d9 before d3d8", {"d3d8.dll", "d3d9.dll"}, kD3D9},
      {"a name that only starts like one", {"d3d9x.dll", "d3d8thk.dll", "opengl32x.dll"}, kD3D9},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(RendererForLibraries(c.libraries), c.row);
  }
}

TEST(RendererForLibraries, AVulkanGameWithoutItsRowGoesToTheNextApiFound) {
  const bool haveVulkanRow = [] {
    for (const RendererInfo& row : rendererTable) {
      if (std::strcmp(row.optionKey, "VK") == 0) return true;
    }
    return false;
  }();
  if (haveVulkanRow) GTEST_SKIP() << "the table has a Vulkan row";
  EXPECT_EQ(RendererForLibraries({"vulkan-1.dll", "opengl32.dll"}), kOgl);
  EXPECT_EQ(RendererForLibraries({"vulkan-1.dll"}), kD3D9);
}

bool WriteImage(const std::string& path, const std::vector<uint8_t>& bytes) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  return std::fclose(file) == 0 && written;
}

TEST(GameLibraries, AddsTheImportsOfTheGamesOwnLibrariesOneLevelDown) {
  TempFolder folder("api_scan");
  ASSERT_TRUE(folder.ok());
  ImageLayout game;
  game.imports = {"kernel32.dll", "engine.dll", "Render"};
  game.delayImports = {"late.dll"};
  ImageLayout engine;
  engine.imports = {"d3d8.dll", "deeper.dll"};
  ImageLayout render;  // named without ".dll", found as the loader finds it
  render.pe64 = true;
  render.imports = {"opengl32.dll"};
  ImageLayout late;
  late.delayImports = {"d3d9.dll"};
  ImageLayout deeper;  // two levels down: not looked at
  deeper.imports = {"dxgi.dll"};
  ASSERT_TRUE(WriteImage(folder / "game.exe", MakeImage(game)));
  ASSERT_TRUE(WriteImage(folder / "engine.dll", MakeImage(engine)));
  ASSERT_TRUE(WriteImage(folder / "Render.dll", MakeImage(render)));
  ASSERT_TRUE(WriteImage(folder / "late.dll", MakeImage(late)));
  ASSERT_TRUE(WriteImage(folder / "deeper.dll", MakeImage(deeper)));
  const std::vector<std::string> expected = {"kernel32.dll", "engine.dll", "Render",       "late.dll",
                                             "d3d8.dll",     "deeper.dll", "opengl32.dll", "d3d9.dll"};
  EXPECT_EQ(GameLibraries(folder / "game.exe"), expected);
  EXPECT_EQ(RendererForLibraries(expected), kOgl);

  EXPECT_TRUE(GameLibraries(folder / "missing.exe").empty());
  ASSERT_TRUE(WriteImage(folder / "text.exe", {'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e'}));
  EXPECT_TRUE(GameLibraries(folder / "text.exe").empty());
  ASSERT_TRUE(WriteImage(folder / "empty.exe", {}));
  EXPECT_TRUE(GameLibraries(folder / "empty.exe").empty());
}

// Image sets that name the same files over and over: each file is read
// once and each name kept once, so the scan stays small whatever they hold.
TEST(GameLibraries, NamesThatRepeatAreKeptOnceAndEachFileReadOnce) {
  TempFolder folder("api_scan_repeat");
  ASSERT_TRUE(folder.ok());
  ImageLayout big;  // 4000 entries of one name, in a file that 4000 entries name
  big.imports.assign(4000, "d3d8.dll");
  ImageLayout a, b;  // two libraries that import each other
  a.imports = {"b.dll", "B.DLL", "a.dll"};
  b.imports = {"a.dll", "opengl32.dll"};
  ASSERT_TRUE(WriteImage(folder / "big.dll", MakeImage(big)));
  ASSERT_TRUE(WriteImage(folder / "a.dll", MakeImage(a)));
  ASSERT_TRUE(WriteImage(folder / "b.dll", MakeImage(b)));
  ImageLayout repeated;
  repeated.imports.assign(4000, "big.dll");
  repeated.delayImports.assign(4000, "BIG.dll");
  ImageLayout self;
  self.imports.assign(4000, "self.exe");
  self.delayImports = {"SELF.EXE", "d3d9.dll"};
  ImageLayout cycle;
  cycle.imports = {"a.dll", "b", "A.dll"};
  const struct {
    const char* shape;
    const char* game;
    ImageLayout layout;
    std::vector<std::string> names;
  } cases[] = {
      {"4000 entries naming a file of 4000 entries", "repeated.exe", repeated, {"big.dll", "d3d8.dll"}},
      {"the game naming itself", "self.exe", self, {"self.exe", "d3d9.dll"}},
      {"libraries naming each other, spelt several ways", "cycle.exe", cycle, {"a.dll", "b", "b.dll", "opengl32.dll"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shape);
    ASSERT_TRUE(WriteImage(folder / c.game, MakeImage(c.layout)));
    EXPECT_EQ(GameLibraries(folder / c.game), c.names);
  }
}

}  // namespace
