#include "locate.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "test_tree.h"

namespace {
std::vector<std::string> probed;

bool RecordingProbe(const char* path) {
  probed.push_back(path);
  return FileExists(path);
}

bool NothingExists(const char* path) {
  probed.push_back(path);
  return false;
}

struct Tree {
  std::vector<std::string> files;
  std::vector<std::string> dirs = {};
};

void Build(const TempTree& temp, const Tree& tree) {
  for (const std::string& dir : tree.dirs) ASSERT_TRUE(MakeDirs(temp.Path(dir))) << dir;
  for (const std::string& file : tree.files) ASSERT_TRUE(MakeFile(temp.Path(file))) << file;
}
}  // namespace

TEST(FileExists, FilesCountFoldersAndMissingPathsDoNot) {
  TempTree temp("exists");
  Build(temp, {{"game\\bin\\ts3w.exe"}, {"game\\bin\\TS3.exe"}});
  CurrentDirScope cwd(temp.path());
  ASSERT_TRUE(cwd.ok());
  struct Case {
    const char* path;
    bool exists;
  } cases[] = {{"game\\bin\\ts3w.exe", true},
               {"game\\bin\\TS3W.EXE", true},
               {"game\\bin\\TS3.exe", false},
               {"game\\bin", false},
               {"game\\bin\\TSM.exe", false},
               {"nosuch\\bin\\TS3W.exe", false},
               {"", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(FileExists(c.path), c.exists);
  }
}

TEST(LocateGame, TableOfInstallTrees) {
  struct Case {
    const char* label;
    Tree tree;
    const char* name;    // nullptr: no game
    const char* prefix;  // "game\\bin\\" or ""
  } cases[] = {
      {"both places", {{"game\\bin\\TS3W.exe", "TS3W.exe"}}, "TS3W.exe", "game\\bin\\"},
      {"current dir only", {{"TS3.exe"}}, "TS3.exe", ""},
      {"names before places", {{"TS3W.exe", "game\\bin\\TS3.exe"}}, "TS3W.exe", ""},
      {"TSM after TS3", {{"TSM.exe", "game\\bin\\TS3.exe"}}, "TS3.exe", "game\\bin\\"},
      {"expansion before stuff pack", {{"game\\bin\\TS3SP01.exe", "TS3EP01.exe"}}, "TS3EP01.exe", ""},
      {"lower number first", {{"TS3EP02.exe", "game\\bin\\TS3SP01.exe"}}, "TS3SP01.exe", "game\\bin\\"},
      {"last pack", {{"game\\bin\\TS3SP98.exe"}}, "TS3SP98.exe", "game\\bin\\"},
      {"pack 99 never", {{"TS3EP99.exe", "game\\bin\\TS3SP99.exe", "TS3EP00.exe"}}, nullptr, ""},
      {"folder named like the game", {{"TS3W.exe"}, {"game\\bin\\TS3W.exe"}}, "TS3W.exe", ""},
      {"only folders named like the game",
       {{"game\\bin\\TSM.exe\\x"}, {"game\\bin\\TS3W.exe", "TS3.exe"}},
       nullptr,
       ""},
      {"lower case keeps canonical name", {{"game\\bin\\ts3ep07.EXE"}}, "TS3EP07.exe", "game\\bin\\"},
      {"other files only", {{"game\\bin\\TS3W.exe.bak", "Sims3.exe"}}, nullptr, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TempTree temp("locate");
    Build(temp, c.tree);
    CurrentDirScope cwd(temp.path());
    ASSERT_TRUE(cwd.ok());
    char exeName[kExeNameSize];
    memset(exeName, 'x', sizeof exeName);
    const char* prefix = LocateGame(exeName);
    if (c.name == nullptr) {
      EXPECT_EQ(prefix, nullptr);
    } else {
      ASSERT_NE(prefix, nullptr);
      EXPECT_STREQ(prefix, c.prefix);
      // The result refers to the fixed table, never to a copy.
      EXPECT_TRUE(prefix == kGameFolderPrefixes[0] || prefix == kGameFolderPrefixes[1]);
    }
    std::string expected = c.name ? c.name : "";
    EXPECT_STREQ(exeName, expected.c_str());
    for (size_t i = expected.size(); i < sizeof exeName; ++i) ASSERT_EQ(exeName[i], 0) << i;
  }
}

TEST(LocateGame, SearchesEveryNameInBothPlacesBeforeTheNext) {
  probed.clear();
  char exeName[kExeNameSize];
  EXPECT_EQ(LocateGame(exeName, NothingExists), nullptr);
  ASSERT_EQ(probed.size(), 398u);
  for (int index = 0; index < kGameNameCount; ++index) {
    char name[kExeNameSize];
    ASSERT_TRUE(GameExeName(index, name, sizeof name));
    EXPECT_EQ(probed[2 * index], std::string("game\\bin\\") + name);
    EXPECT_EQ(probed[2 * index + 1], name);
  }
}

TEST(FindLauncherFolder, TableOfLauncherLayouts) {
  struct Case {
    const char* label;
    Tree tree;
    const char* folder;  // nullptr: none
    bool launcherLookedFor;
  } cases[] = {
      {"all in game\\bin",
       {{"game\\bin\\Pacemark_D3D9.dll", "game\\bin\\latchkit.dll", "game\\bin\\pacemark.exe"}},
       "game\\bin",
       true},
      {"spread over the three folders",
       {{"game\\bin\\Pacemark_D3D9.dll", "latchkit.dll", "root\\Pacemark.exe"}},
       "..\\..",
       true},
      {"launcher in game\\bin and current dir",
       {{"Pacemark_D3D9.dll", "latchkit.dll", "pacemark.exe", "game\\bin\\PACEMARK.EXE"}},
       "game\\bin",
       true},
      {"libraries elsewhere than the launcher",
       {{"root\\pacemark_d3d9.dll", "root\\Latchkit.dll", "pacemark.exe"}},
       ".",
       true},
      {"latchkit missing", {{"Pacemark_D3D9.dll", "pacemark.exe", "game\\bin\\pacemark.exe"}}, nullptr, false},
      {"hook library missing", {{"latchkit.dll", "pacemark.exe"}}, nullptr, false},
      {"launcher missing", {{"Pacemark_D3D9.dll", "latchkit.dll"}}, nullptr, true},
      {"launcher is a folder",
       {{"Pacemark_D3D9.dll", "latchkit.dll"}, {"pacemark.exe", "game\\bin\\pacemark.exe"}},
       nullptr,
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // The search starts two levels down, so "..\\.." is the tree's root;
    // "root\\" names a file there.
    TempTree temp("launcher");
    Tree tree = c.tree;
    for (std::string& file : tree.files) {
      file = file.rfind("root\\", 0) == 0 ? file.substr(5) : "up\\here\\" + file;
    }
    for (std::string& dir : tree.dirs) dir = "up\\here\\" + dir;
    tree.dirs.push_back("up\\here");
    Build(temp, tree);
    CurrentDirScope cwd(temp.Path("up\\here"));
    ASSERT_TRUE(cwd.ok());
    probed.clear();
    const char* folder = FindLauncherFolder(RecordingProbe);
    if (c.folder == nullptr) {
      EXPECT_EQ(folder, nullptr);
    } else {
      ASSERT_NE(folder, nullptr);
      EXPECT_STREQ(folder, c.folder);
    }
    bool launcherLookedFor = false;
    for (const std::string& path : probed) launcherLookedFor |= path.find("pacemark.exe") != std::string::npos;
    EXPECT_EQ(launcherLookedFor, c.launcherLookedFor);
  }
}
