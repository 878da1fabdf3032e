#include "starter_text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

namespace {
std::string Name(int index) {
  char name[kExeNameSize];
  EXPECT_TRUE(GameExeName(index, name, sizeof name)) << index;
  return name;
}
}  // namespace

TEST(GameNames, OrderIsFixedNamesThenExpansionBeforeStuffPackPerNumber) {
  struct Case {
    int index;
    const char* name;
  } cases[] = {{0, "TS3W.exe"},    {1, "TS3.exe"},     {2, "TSM.exe"},      {3, "TS3EP01.exe"},   {4, "TS3SP01.exe"},
               {5, "TS3EP02.exe"}, {6, "TS3SP02.exe"}, {21, "TS3EP10.exe"}, {197, "TS3EP98.exe"}, {198, "TS3SP98.exe"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.index);
    EXPECT_EQ(Name(c.index), c.name);
  }
}

TEST(GameNames, ListHolds199DistinctNamesWithoutPackNumbers00Or99) {
  std::set<std::string> names;
  for (int index = 0; index < kGameNameCount; ++index) {
    std::string name = Name(index);
    EXPECT_EQ(name.find("00"), std::string::npos) << name;
    EXPECT_EQ(name.find("99"), std::string::npos) << name;
    names.insert(name);
  }
  EXPECT_EQ(names.size(), 199u);
  char name[kExeNameSize] = "sentinel";
  EXPECT_FALSE(GameExeName(kGameNameCount, name, sizeof name));
  EXPECT_STREQ(name, "");
  strcpy(name, "sentinel");
  EXPECT_FALSE(GameExeName(-1, name, sizeof name));
  EXPECT_STREQ(name, "");
  char small[11];  // "TS3EP01.exe" needs 12 bytes
  EXPECT_FALSE(GameExeName(3, small, sizeof small));
  EXPECT_STREQ(small, "");
}

TEST(BoundedFormat, RefusesRatherThanTruncates) {
  char out[8];
  EXPECT_TRUE(BoundedFormat(out, sizeof out, "%s%s", "abc", "defg"));  // 7 + terminator
  EXPECT_STREQ(out, "abcdefg");
  EXPECT_FALSE(BoundedFormat(out, sizeof out, "%s%s", "abcd", "efgh"));
  EXPECT_STREQ(out, "");
  EXPECT_FALSE(BoundedFormat(out, 0, "%s", ""));
}

TEST(CommandLines, LauncherLineQuotesLauncherAndAbsoluteGamePath) {
  char line[kCommandLineSize];
  ASSERT_TRUE(
      BuildLauncherCommandLine(line, sizeof line, "..\\..", "C:\\Games\\The Sims 3", "game\\bin\\", "TS3W.exe"));
  EXPECT_STREQ(line, "\"..\\..\\pacemark.exe\" /r:D3D9 /f:30 \"C:\\Games\\The Sims 3\\game\\bin\\TS3W.exe\"");
  ASSERT_TRUE(BuildLauncherCommandLine(line, sizeof line, ".", "D:\\TS3", "", "TS3EP05.exe"));
  EXPECT_STREQ(line, "\".\\pacemark.exe\" /r:D3D9 /f:30 \"D:\\TS3\\TS3EP05.exe\"");
}

TEST(CommandLines, LauncherLineLongerThan255CharactersIsRefused) {
  // Everything but the current directory takes this many characters.
  const size_t fixedLength = strlen("\"game\\bin\\pacemark.exe\" /r:D3D9 /f:30 \"\\game\\bin\\TS3W.exe\"");
  struct Case {
    size_t dirLength;
    bool fits;
  } cases[] = {{kCommandLineSize - 1 - fixedLength, true},
               {kCommandLineSize - fixedLength, false},
               {kCurrentDirSize - 1, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dirLength);
    std::string dir = "C:\\" + std::string(c.dirLength - 3, 'd');
    char line[kCommandLineSize];
    memset(line, 'x', sizeof line);
    EXPECT_EQ(BuildLauncherCommandLine(line, sizeof line, "game\\bin", dir.c_str(), "game\\bin\\", "TS3W.exe"), c.fits);
    if (c.fits) {
      EXPECT_EQ(strlen(line), kCommandLineSize - 1);
    } else {
      EXPECT_STREQ(line, "");
    }
  }
}

TEST(CommandLines, DirectLineIsRelativeAndUnquoted) {
  char line[kCommandLineSize];
  ASSERT_TRUE(BuildDirectCommandLine(line, sizeof line, "game\\bin\\", "TS3.exe"));
  EXPECT_STREQ(line, "game\\bin\\TS3.exe");
  ASSERT_TRUE(BuildDirectCommandLine(line, sizeof line, "", "TSM.exe"));
  EXPECT_STREQ(line, "TSM.exe");
}

TEST(AsciiEqualNoCase, FoldsOnlyAsciiLetters) {
  struct Case {
    const char* a;
    const char* b;
    bool equal;
  } cases[] = {{"TS3W.exe", "ts3w.EXE", true},
               {"TS3W.exe", "TS3W.exe", true},
               {"TS3W.exe", "TS3W.ex", false},
               {"TS3W.ex", "TS3W.exe", false},
               {"", "", true},
               {"a", "", false},
               {"\xE4.exe", "\xC4.exe", false},
               {"[.exe", "{.exe", false},
               {"@", "`", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " / " + c.b);
    EXPECT_EQ(AsciiEqualNoCase(c.a, c.b), c.equal);
  }
}
