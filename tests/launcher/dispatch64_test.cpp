// What the 32-bit launcher reads before it hands a game to Pacemark64.exe:
// the image's machine and its own command line's tail.
#include "dispatch64.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "test_support.h"

namespace {

void SetMachine(std::string& image, WORD machine) {
  const auto offset = *reinterpret_cast<const uint32_t*>(image.data() + 0x3C);
  std::memcpy(image.data() + offset + 4, &machine, sizeof machine);
}

const unsigned char* Bytes(const std::string& image) { return reinterpret_cast<const unsigned char*>(image.data()); }

TEST(ImageMachine, ReadsTheFileHeadersMachineAndRefusesWhatIsNoImage) {
  const std::string pe64 = Pe64Image();
  std::string pe32 = pe64;
  SetMachine(pe32, IMAGE_FILE_MACHINE_I386);
  std::string noMz = pe64;
  noMz[0] = 'X';
  std::string noPe = pe64;
  noPe[0x40] = 'X';
  std::string headerOutside = pe64;
  const uint32_t farOffset = 0x3FC;  // the machine field would end past the bytes
  std::memcpy(headerOutside.data() + 0x3C, &farOffset, sizeof farOffset);
  std::string hugeOffset = pe64;
  const uint32_t huge = 0xFFFFFFF0;
  std::memcpy(hugeOffset.data() + 0x3C, &huge, sizeof huge);
  const struct {
    const char* label;
    std::string bytes;
    size_t size;
    WORD machine;
  } cases[] = {
      {"x86-64", pe64, pe64.size(), IMAGE_FILE_MACHINE_AMD64},
      {"x86-32", pe32, pe32.size(), IMAGE_FILE_MACHINE_I386},
      {"no MZ", noMz, noMz.size(), 0},
      {"no PE signature", noPe, noPe.size(), 0},
      {"file header past the bytes", headerOutside, headerOutside.size(), 0},
      {"e_lfanew near 4 GB", hugeOffset, hugeOffset.size(), 0},
      {"shorter than a DOS header", pe64, 63, 0},
      {"cut inside the machine field", pe64, 0x45, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(ImageMachine(Bytes(c.bytes), c.size), c.machine);
  }
}

TEST(ImageMachine, OfFilesOnDisk) {
  TempFolder folder;
  ASSERT_TRUE(folder.ok());
  const std::string pe64Path = folder / "game64.exe";
  const std::string textPath = folder / "notes.exe";
  ASSERT_TRUE(CopyInto(BuiltFile("Pacemark.exe"), folder / "Pacemark.exe"));
  FILE* file = std::fopen(pe64Path.c_str(), "wb");
  ASSERT_NE(file, nullptr);
  const std::string image = Pe64Image();
  std::fwrite(image.data(), 1, image.size(), file);
  std::fclose(file);
  // A file header beyond the first page is read where it is.
  std::string distant(0x3000, '\0');
  std::memcpy(distant.data(), image.data(), 0x40);
  const uint32_t farOffset = 0x2000;
  std::memcpy(distant.data() + 0x3C, &farOffset, sizeof farOffset);
  std::memcpy(distant.data() + farOffset, image.data() + 0x40, 0x200);
  const std::string farPath = folder / "far64.exe";
  file = std::fopen(farPath.c_str(), "wb");
  ASSERT_NE(file, nullptr);
  std::fwrite(distant.data(), 1, distant.size(), file);
  std::fclose(file);
  file = std::fopen(textPath.c_str(), "wb");
  ASSERT_NE(file, nullptr);
  std::fputs("MZ but nothing more", file);
  std::fclose(file);

  EXPECT_EQ(FileImageMachine(pe64Path.c_str()), IMAGE_FILE_MACHINE_AMD64);
  EXPECT_EQ(FileImageMachine(farPath.c_str()), IMAGE_FILE_MACHINE_AMD64);
  EXPECT_EQ(FileImageMachine((folder / "Pacemark.exe").c_str()), IMAGE_FILE_MACHINE_I386);
  EXPECT_EQ(FileImageMachine(textPath.c_str()), 0);
  EXPECT_EQ(FileImageMachine((folder / "missing.exe").c_str()), 0);
}

TEST(CommandLineTail, IsWhatFollowsTheProgramNameExactly) {
  const struct {
    const char* line;
    const char* tail;
  } cases[] = {
      {"Pacemark.exe /f:60 game.exe", " /f:60 game.exe"},
      {"\"C:\\Pace mark\\Pacemark.exe\" /f:60  \"my game.exe\"", " /f:60  \"my game.exe\""},
      {"\"C:\\Pace mark\\Pacemark.exe\"/f:60 game", "/f:60 game"},
      {"Pacemark.exe\t/x:ON game", "\t/x:ON game"},
      {"Pacemark.exe", ""},
      {"\"Pacemark.exe", ""},
      {"C:\\a\"b\\Pacemark.exe x", " x"},  // unquoted: up to the blank, quotes and all
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_STREQ(CommandLineTail(c.line), c.tail);
  }
}

}  // namespace
