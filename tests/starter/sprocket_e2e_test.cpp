// Sprocket.exe run for real against fake install trees, with fixture
// programs named as the game (TS3W.exe) and the launcher (pacemark.exe).
// The user-data folder is the test prefix's documents folder.
#include <gtest/gtest.h>
#include <shlobj.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "pacemark_renderers.h"
#include "starter_text.h"
#include "test_tree.h"
#include "user_data.h"
#include "wide_path.h"

namespace {
using Names = std::vector<std::string>;

constexpr DWORD kExited = 0;         // TerminateProcess code used by the starter
constexpr DWORD kStillActive = 259;  // STILL_ACTIVE
constexpr ULONGLONG kRunCapMs = 150000;

// One process start recorded by a fixture, with a handle the test opened
// at once so that its exit code stays readable.
struct Start {
  std::string kind;
  DWORD pid = 0;
  std::string cwd;
  std::string commandLine;
  int filesAtStart = 0;
  ULONGLONG seenAtMs = 0;
  HANDLE process = nullptr;

  DWORD ExitCode() const {
    DWORD code = 0xdeadbeef;
    if (process == nullptr || !GetExitCodeProcess(process, &code)) return 0xdeadbeef;
    return code;
  }
};

class SprocketRun {
 public:
  explicit SprocketRun(const std::string& logPath) : logPath_(logPath) {}
  ~SprocketRun() {
    // A game left running by the starter is ended here.
    for (Start& start : starts) {
      if (start.process == nullptr) continue;
      TerminateProcess(start.process, 0);
      WaitForSingleObject(start.process, 10000);
      CloseHandle(start.process);
    }
  }

  // Runs Sprocket.exe in `cwd` until it ends; false when it could not start
  // or outlived the cap (it is then ended).
  bool Run(const std::string& cwd, const std::string& plan) {
    SetEnvironmentVariableA("SPROCKET_FIXTURE_LOG", logPath_.c_str());
    SetEnvironmentVariableA("SPROCKET_FIXTURE_PLAN", plan.c_str());
    std::string sprocket = BuiltFile("Sprocket.exe");
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info = {};
    ULONGLONG began = GetTickCount64();
    // cwd in UTF-8, as the fixtures log their folders.
    if (!CreateProcessW(Widen(sprocket).c_str(), nullptr, nullptr, nullptr, FALSE, 0, nullptr, Widen(cwd).c_str(),
                        &startup, &info))
      return false;
    CloseHandle(info.hThread);
    bool ended = false;
    while (GetTickCount64() - began < kRunCapMs) {
      ReadLog();
      if (WaitForSingleObject(info.hProcess, 20) == WAIT_OBJECT_0) {
        ended = true;
        break;
      }
    }
    if (!ended) TerminateProcess(info.hProcess, 0xdead);
    elapsedMs = GetTickCount64() - began;
    endedAtMs = GetTickCount64();
    GetExitCodeProcess(info.hProcess, &exitCode);
    CloseHandle(info.hProcess);
    ReadLog();
    return ended;
  }

  std::string Kinds() const {
    std::string kinds;
    for (const Start& start : starts) kinds += (kinds.empty() ? "" : ",") + start.kind;
    return kinds;
  }

  std::vector<Start> starts;
  std::function<void(const Start&)> onStart;  // called as each start is read
  DWORD exitCode = 0xdeadbeef;
  ULONGLONG elapsedMs = 0;
  ULONGLONG endedAtMs = 0;

 private:
  void ReadLog() {
    std::ifstream log(logPath_);
    std::string line;
    size_t index = 0;
    while (std::getline(log, line)) {
      if (index++ < starts.size()) continue;
      std::stringstream fields(line);
      Start start;
      std::string pid, files;
      std::getline(fields, start.kind, '\t');
      std::getline(fields, pid, '\t');
      std::getline(fields, start.cwd, '\t');
      std::getline(fields, start.commandLine, '\t');
      std::getline(fields, files, '\t');
      start.pid = std::stoul(pid);
      start.filesAtStart = files == "-" ? -1 : std::stoi(files);
      start.seenAtMs = GetTickCount64();
      start.process = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_INFORMATION | PROCESS_TERMINATE, FALSE, start.pid);
      starts.push_back(start);
      if (onStart) onStart(starts.back());
    }
  }

  std::string logPath_;
};

class SprocketTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char folder[kUserDataPathSize];
    ASSERT_TRUE(GetUserDataFolder(folder, sizeof folder));
    userData = folder;
    RemoveTree(userData);
    ASSERT_TRUE(MakeDirs(userData));
  }
  void TearDown() override { RemoveTree(userData); }

  // The fixture game as game\bin\TS3W.exe and, unless told otherwise, the
  // fixture launcher and both libraries in game\bin.
  void BuildInstall(const std::string& root, bool withLatchkit = true) {
    ASSERT_TRUE(CopyInto(BuiltFile("starter_fixture_game.exe"), root + "\\game\\bin\\TS3W.exe"));
    ASSERT_TRUE(CopyInto(BuiltFile("starter_fixture_launcher.exe"), root + "\\game\\bin\\pacemark.exe"));
    ASSERT_TRUE(MakeFile(root + "\\game\\bin\\" + hook_libraries::kD3D9));
    if (withLatchkit) {
      ASSERT_TRUE(MakeFile(root + "\\game\\bin\\latchkit.dll"));
    }
  }

  std::string LauncherCommandLine(const std::string& root) const {
    return "\"game\\bin\\pacemark.exe\" /r:D3D9 /f:30 \"" + root + "\\game\\bin\\TS3W.exe\"";
  }

  std::string userData;
};
}  // namespace

TEST(UserDataFolder, IsTheSims3FolderInTheDocumentsFolder) {
  char documents[MAX_PATH];
  ASSERT_EQ(SHGetFolderPathA(nullptr, CSIDL_PERSONAL, nullptr, SHGFP_TYPE_CURRENT, documents), S_OK);
  char folder[kUserDataPathSize] = "sentinel";
  ASSERT_TRUE(GetUserDataFolder(folder, sizeof folder));
  EXPECT_EQ(std::string(folder), std::string(documents) + "\\Electronic Arts\\The Sims 3");
  char small[20] = "sentinel";
  EXPECT_FALSE(GetUserDataFolder(small, sizeof small));
  EXPECT_STREQ(small, "");
}

TEST_F(SprocketTest, CleanUserDataWorksInTheDocumentsFolder) {
  ASSERT_TRUE(MakeFile(userData + "\\xcpt_a.txt"));
  ASSERT_TRUE(MakeFile(userData + "\\scriptCache.package"));
  ASSERT_TRUE(MakeFile(userData + "\\Options.ini"));
  EXPECT_EQ(CleanUserData(true), 1);
  EXPECT_EQ(ListFolder(userData), Names{"Options.ini"});
}

TEST_F(SprocketTest, NoGameFoundExitsWithOneTouchingNothing) {
  TempTree tree("nogame");
  BuildInstall(tree.path());
  ASSERT_TRUE(DeleteFileA(tree.Path("game\\bin\\TS3W.exe").c_str()));
  ASSERT_TRUE(CopyInto(BuiltFile("starter_fixture_game.exe"), tree.Path("game\\bin\\TS3EP99.exe")));
  ASSERT_TRUE(MakeDirs(tree.Path("TS3W.exe")));
  ASSERT_TRUE(MakeFile(userData + "\\xcpt_old.txt"));
  ASSERT_TRUE(MakeFile(userData + "\\scriptCache.package"));
  SprocketRun run(tree.Path("log.txt"));
  ASSERT_TRUE(run.Run(tree.path(), ""));
  EXPECT_EQ(run.exitCode, 1u);
  EXPECT_EQ(run.Kinds(), "");
  EXPECT_EQ(ListFolder(userData), (Names{"scriptCache.package", "xcpt_old.txt"}));
}

TEST_F(SprocketTest, StartThatCannotBeMadeExitsWithOneAfterCleaning) {
  struct Case {
    const char* label;
    size_t cwdLength;  // 0: the temporary folder as it is
    bool launcherRuns;
  } cases[] = {
      // Fits the 256-byte current directory, not the 256-byte command line.
      {"command line too long", 220, true},
      // Does not fit the current directory's field.
      {"current directory too long", kCurrentDirSize + 1, true},
      {"launcher not a program", 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TempTree temp("deep");
    std::string root = temp.path();
    while (root.size() < c.cwdLength) {
      root += "\\";
      root += std::string(std::min<size_t>(60, c.cwdLength - root.size()), 'd');
    }
    ASSERT_EQ(root.size(), std::max(c.cwdLength, temp.path().size()));
    BuildInstall(root);
    if (!c.launcherRuns) {
      ASSERT_TRUE(MakeFile(root + "\\game\\bin\\pacemark.exe"));
    }
    ASSERT_TRUE(MakeFile(userData + "\\xcpt_old.txt"));
    SprocketRun run(temp.Path("log.txt"));
    ASSERT_TRUE(run.Run(root, "-1:0:0"));
    EXPECT_EQ(run.exitCode, 1u);
    EXPECT_EQ(run.Kinds(), "");
    // The game was found and the folder cleaned before the start failed.
    EXPECT_EQ(ListFolder(userData), Names{});
  }
}

TEST_F(SprocketTest, LauncherRemovedBeforeARestartLeadsToADirectStart) {
  TempTree tree("removed");
  BuildInstall(tree.path());
  SprocketRun run(tree.Path("log.txt"));
  run.onStart = [&](const Start& start) {
    if (start.kind == "game") DeleteFileA(tree.Path("game\\bin\\latchkit.dll").c_str());
  };
  ASSERT_TRUE(run.Run(tree.path(), "1500:1:0,1500:0:0"));
  EXPECT_EQ(run.exitCode, 0u);
  ASSERT_EQ(run.Kinds(), "launcher,game,game");
  EXPECT_EQ(run.starts[0].ExitCode(), kExited);
  EXPECT_EQ(run.starts[2].commandLine, "game\\bin\\TS3W.exe");
  EXPECT_EQ(run.starts[2].cwd, tree.path());
  EXPECT_EQ(run.starts[2].ExitCode(), 5u);
}

TEST_F(SprocketTest, CrashReportsAreClearedAndTheGameRestartedUntilACleanEnd) {
  TempTree tree("crash");
  BuildInstall(tree.path());
  ASSERT_TRUE(MakeFile(userData + "\\xcpt_old.txt"));
  ASSERT_TRUE(MakeFile(userData + "\\scriptCache.package"));
  ASSERT_TRUE(MakeFile(userData + "\\xcpt_folder\\xcpt_inner.txt"));
  SprocketRun run(tree.Path("log.txt"));
  // First run: two reports and the cache; second run: the cache only.
  ASSERT_TRUE(run.Run(tree.path(), "1500:2:1,1500:0:1"));
  EXPECT_EQ(run.exitCode, 0u);
  // A third start would mean the "xcpt" folder counted as a report.
  ASSERT_EQ(run.Kinds(), "launcher,game,launcher,game");
  for (const Start& start : run.starts) {
    if (start.kind == "launcher") {
      EXPECT_EQ(start.commandLine, LauncherCommandLine(tree.path()));
      EXPECT_EQ(start.cwd, tree.Path("game\\bin"));
      EXPECT_EQ(start.ExitCode(), kExited) << "the starter ends the launcher";
    } else {
      // Old reports, the two new ones and the cache went before each start.
      EXPECT_EQ(start.filesAtStart, 0);
      EXPECT_EQ(start.ExitCode(), 5u) << "the game ends by itself";
    }
  }
  EXPECT_EQ(ListFolder(userData), Names{"xcpt_folder"});
  EXPECT_EQ(ListFolder(userData + "\\xcpt_folder"), Names{"xcpt_inner.txt"});
  EXPECT_LT(run.elapsedMs, 25000u) << "no watch ran out";
}

TEST_F(SprocketTest, RestartGetsAFreshWatchAndTheWatchEndEndsOnlyTheLauncher) {
  TempTree tree("watch");
  BuildInstall(tree.path());
  SprocketRun run(tree.Path("log.txt"));
  // The first run crashes after 8 s, the second keeps running.
  ASSERT_TRUE(run.Run(tree.path(), "8000:1:1,-1:0:0"));
  EXPECT_EQ(run.exitCode, 0u);
  ASSERT_EQ(run.Kinds(), "launcher,game,launcher,game");
  EXPECT_EQ(run.starts[0].ExitCode(), kExited);
  EXPECT_EQ(run.starts[1].ExitCode(), 5u);
  EXPECT_EQ(run.starts[2].ExitCode(), kExited) << "the watch's end ends the launcher";
  EXPECT_EQ(run.starts[3].ExitCode(), kStillActive) << "the game runs on";
  EXPECT_EQ(run.starts[3].filesAtStart, 0);
  // 300 polls of at least 100 ms follow the restart; a watch carried over
  // from the first start would have ended about 8.5 s sooner.
  EXPECT_GE(run.endedAtMs - run.starts[2].seenAtMs, 28000u);
  EXPECT_EQ(ListFolder(userData), Names{});
}

TEST_F(SprocketTest, WithoutLatchkitTheGameStartsDirectlyAndIsLeftRunning) {
  TempTree tree("direct");
  BuildInstall(tree.path(), false);
  SprocketRun run(tree.Path("log.txt"));
  ASSERT_TRUE(run.Run(tree.path(), "-1:0:0"));
  EXPECT_EQ(run.exitCode, 0u);
  ASSERT_EQ(run.Kinds(), "game");
  EXPECT_EQ(run.starts[0].commandLine, "game\\bin\\TS3W.exe");
  EXPECT_EQ(run.starts[0].cwd, tree.path()) << "the game inherits the starter's directory";
  EXPECT_EQ(run.starts[0].ExitCode(), kStillActive);
  EXPECT_GE(run.elapsedMs, 29000u) << "the watch ran out";
}

namespace {

// Points the user's documents folder at another folder for the test's
// lifetime (both registry views of it), then puts the old values back.
class ScopedDocumentsFolder {
 public:
  explicit ScopedDocumentsFolder(const std::wstring& folder) {
    for (Saved& saved : saved_) {
      HKEY key = nullptr;
      if (RegCreateKeyExW(HKEY_CURRENT_USER, saved.key, 0, nullptr, 0, KEY_QUERY_VALUE | KEY_SET_VALUE, nullptr, &key,
                          nullptr) != ERROR_SUCCESS) {
        ok_ = false;
        continue;
      }
      DWORD size = sizeof saved.value;
      saved.had = RegQueryValueExW(key, L"Personal", nullptr, &saved.type, reinterpret_cast<BYTE*>(saved.value),
                                   &size) == ERROR_SUCCESS;
      saved.size = size;
      ok_ = RegSetValueExW(key, L"Personal", 0, REG_SZ, reinterpret_cast<const BYTE*>(folder.c_str()),
                           static_cast<DWORD>((folder.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS &&
            ok_;
      RegCloseKey(key);
    }
  }
  ~ScopedDocumentsFolder() {
    for (Saved& saved : saved_) {
      HKEY key = nullptr;
      if (RegOpenKeyExW(HKEY_CURRENT_USER, saved.key, 0, KEY_SET_VALUE, &key) != ERROR_SUCCESS) continue;
      if (saved.had)
        RegSetValueExW(key, L"Personal", 0, saved.type, reinterpret_cast<const BYTE*>(saved.value), saved.size);
      else
        RegDeleteValueW(key, L"Personal");
      RegCloseKey(key);
    }
  }
  bool ok() const { return ok_; }

 private:
  struct Saved {
    const wchar_t* key;
    bool had = false;
    DWORD type = REG_SZ;
    DWORD size = 0;
    wchar_t value[1024] = {};
  };
  Saved saved_[2] = {{L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders"},
                     {L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders"}};
  bool ok_ = true;
};

bool MakeWideDirs(const std::wstring& path) {
  for (size_t at = path.find(L'\\', 3); at != std::wstring::npos; at = path.find(L'\\', at + 1))
    CreateDirectoryW(path.substr(0, at).c_str(), nullptr);
  return CreateDirectoryW(path.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS;
}

bool MakeWideFile(const std::wstring& path) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  CloseHandle(file);
  return true;
}

Names ListWideFolder(const std::wstring& folder) {
  Names names;
  WIN32_FIND_DATAW entry;
  HANDLE search = FindFirstFileW((folder + L"\\*").c_str(), &entry);
  if (search == INVALID_HANDLE_VALUE) return names;
  do {
    const std::wstring name = entry.cFileName;
    if (name != L"." && name != L"..") names.push_back(Utf8(name));
  } while (FindNextFileW(search, &entry));
  FindClose(search);
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace

// The documents folder, the install folder and so the launcher's folder under
// names no ANSI code page holds: found, cleaned and started all the same.
TEST(SprocketAnyName, FoldersUnderAnyNameAreFoundCleanedAndStarted) {
  TempTree tree("anyname");
  const std::wstring documents =
      Widen(tree.path()) + L"\\\u0414\u043e\u043a\u0443\u043c\u0435\u043d\u0442\u044b \u6587\u6863 \U0001F600";
  const std::wstring root = Widen(tree.path()) + L"\\\u0418\u0433\u0440\u044b \U0001F600 \u30b2\u30fc\u30e0";
  ASSERT_TRUE(MakeWideDirs(documents));
  ScopedDocumentsFolder documentsFolder(documents);
  ASSERT_TRUE(documentsFolder.ok());
  std::wstring userData;
  ASSERT_TRUE(GetUserDataFolder(userData));
  ASSERT_EQ(Utf8(userData), Utf8(documents + L"\\Electronic Arts\\The Sims 3"));
  ASSERT_TRUE(MakeWideDirs(userData));
  ASSERT_TRUE(MakeWideFile(userData + L"\\xcpt_old.txt"));
  ASSERT_TRUE(MakeWideFile(userData + L"\\scriptCache.package"));
  ASSERT_TRUE(MakeWideFile(userData + L"\\Options.ini"));

  const std::wstring bin = root + L"\\game\\bin";
  ASSERT_TRUE(MakeWideDirs(bin));
  ASSERT_TRUE(CopyFileW(Widen(BuiltFile("starter_fixture_game.exe")).c_str(), (bin + L"\\TS3W.exe").c_str(), FALSE));
  ASSERT_TRUE(
      CopyFileW(Widen(BuiltFile("starter_fixture_launcher.exe")).c_str(), (bin + L"\\pacemark.exe").c_str(), FALSE));
  ASSERT_TRUE(MakeWideFile(bin + L"\\" + Widen(hook_libraries::kD3D9)));
  ASSERT_TRUE(MakeWideFile(bin + L"\\latchkit.dll"));

  SprocketRun run(tree.Path("log.txt"));
  // First run: a report; second: a clean end.
  ASSERT_TRUE(run.Run(Utf8(root), "1500:1:0,1500:0:0"));
  EXPECT_EQ(run.exitCode, 0u);
  ASSERT_EQ(run.Kinds(), "launcher,game,launcher,game");
  for (const Start& start : run.starts) {
    if (start.kind == "launcher") {
      EXPECT_EQ(start.commandLine,
                "\"game\\bin\\pacemark.exe\" /r:D3D9 /f:30 \"" + Utf8(root) + "\\game\\bin\\TS3W.exe\"");
    } else {
      EXPECT_EQ(start.filesAtStart, 1) << "only Options.ini is left before each start";
    }
    EXPECT_EQ(start.cwd, Utf8(bin));
  }
  EXPECT_EQ(ListWideFolder(userData), Names{"Options.ini"});
}
