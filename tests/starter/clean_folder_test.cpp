#include "user_data.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "starter_text.h"
#include "test_tree.h"

using Names = std::vector<std::string>;

TEST(CleanFolder, CountsTopLevelReportsAndDeletesOnlyWhenAsked) {
  TempTree temp("clean");
  for (const char* file :
       {"xcpt1.txt", "XCPT2.dmp", "xcptNoDot", "myxcpt.txt", "notes.txt", "scriptCache.package",
        "scriptCache.package.old", "xcptdir\\xcpt3.txt", "sub\\xcpt4.txt", "sub\\scriptCache.package"})
    ASSERT_TRUE(MakeFile(temp.Path(file))) << file;
  ASSERT_TRUE(MakeDirs(temp.Path("xcpt_empty_dir")));
  const Names all = ListFolder(temp.path());

  EXPECT_EQ(CleanFolder(temp.path().c_str(), false), 3);
  EXPECT_EQ(ListFolder(temp.path()), all);

  EXPECT_EQ(CleanFolder(temp.path().c_str(), true), 3);
  EXPECT_EQ(ListFolder(temp.path()),
            (Names{"myxcpt.txt", "notes.txt", "scriptCache.package.old", "sub", "xcpt_empty_dir", "xcptdir"}));
  EXPECT_EQ(ListFolder(temp.Path("xcptdir")), Names{"xcpt3.txt"});
  EXPECT_EQ(ListFolder(temp.Path("sub")), (Names{"scriptCache.package", "xcpt4.txt"}));
  EXPECT_EQ(CleanFolder(temp.path().c_str(), true), 0);
}

TEST(CleanFolder, ScriptCacheIsDeletedButNeverCounted) {
  TempTree temp("cache");
  ASSERT_TRUE(MakeFile(temp.Path("scriptcache.PACKAGE")));
  EXPECT_EQ(CleanFolder(temp.path().c_str(), true), 0);
  EXPECT_EQ(ListFolder(temp.path()), Names{});
}

TEST(CleanFolder, ReportThatCannotBeDeletedCountsAtEveryCleanup) {
  TempTree temp("locked");
  std::string report = temp.Path("xcpt_locked.txt");
  ASSERT_TRUE(MakeFile(report));
  // No FILE_SHARE_DELETE: deletion fails while this handle is open.
  HANDLE held = CreateFileA(report.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  EXPECT_EQ(CleanFolder(temp.path().c_str(), true), 1);
  EXPECT_EQ(CleanFolder(temp.path().c_str(), true), 1);
  EXPECT_TRUE(IsFile(report));
  CloseHandle(held);
  EXPECT_EQ(CleanFolder(temp.path().c_str(), true), 1);
  EXPECT_FALSE(IsFile(report));
}

TEST(CleanFolder, PathsTooLongForTheirFieldAreNeitherSearchedNorDeleted) {
  TempTree temp("long");
  // A folder whose "\\xcpt*.*" search fits 260 bytes but whose
  // "\\scriptCache.package" search does not.
  const size_t folderLength = kUserDataPathSize - 1 - strlen("\\scriptCache.package") + 4;
  std::string folder = temp.path() + "\\";
  folder += std::string(folderLength - folder.size(), 'f');
  ASSERT_EQ(folder.size(), folderLength);
  ASSERT_LE(folder.size() + strlen("\\xcpt*.*"), kUserDataPathSize - 1);
  const std::string shortReport = "xcpt1.txt";          // fits with the folder
  const std::string longReport = "xcpt_long_name.txt";  // does not
  ASSERT_LE(folder.size() + 1 + shortReport.size(), kUserDataPathSize - 1);
  ASSERT_GT(folder.size() + 1 + longReport.size(), kUserDataPathSize - 1);
  for (const std::string& file : {shortReport, longReport, std::string(kScriptCacheName)})
    ASSERT_TRUE(MakeFile(folder + "\\" + file)) << file;

  // The long report still counts, like one whose deletion failed.
  EXPECT_EQ(CleanFolder(folder.c_str(), true), 2);
  EXPECT_EQ(ListFolder(folder), (Names{kScriptCacheName, longReport}));

  // A folder too long even for the report search finds nothing.
  std::string deeper = folder + "\\";
  deeper += std::string(kUserDataPathSize - strlen("\\xcpt*.*") - deeper.size(), 'g');
  ASSERT_TRUE(MakeFile(deeper + "\\xcpt2.txt"));
  EXPECT_EQ(CleanFolder(deeper.c_str(), true), 0);
  EXPECT_EQ(ListFolder(deeper), Names{"xcpt2.txt"});
}

TEST(CleanFolder, MissingFolderFindsNothing) {
  TempTree temp("missing");
  EXPECT_EQ(CleanFolder(temp.Path("absent").c_str(), true), 0);
}
