#include "process_watch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "test_tree.h"

namespace {
std::string OwnImageName() {
  char path[MAX_PATH];
  DWORD length = GetModuleFileNameA(nullptr, path, sizeof path);
  std::string self(path, length);
  return self.substr(self.find_last_of('\\') + 1);
}

std::string Transformed(std::string text, int (*change)(int)) {
  std::transform(text.begin(), text.end(), text.begin(), [change](char c) { return change(c); });
  return text;
}

bool WaitForRunning(const char* name, bool running) {
  for (int attempt = 0; attempt < 200; ++attempt) {
    if (IsProcessRunning(name) == running) return true;
    Sleep(50);
  }
  return false;
}
}  // namespace

TEST(IsProcessRunning, MatchesLastPathComponentWithoutRegardToCase) {
  std::string own = OwnImageName();
  struct Case {
    std::string name;
    bool running;
  } cases[] = {{own, true},
               {Transformed(own, toupper), true},
               {Transformed(own, tolower), true},
               {TestProgramFolder() + "\\" + own, false},
               {own.substr(0, own.size() - 1), false},
               {"no_such_sprocket_image.exe", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(IsProcessRunning(c.name.c_str()), c.running);
  }
}

TEST(IsProcessRunning, SeesAnotherProcessUntilItEnds) {
  TempTree temp("watch");
  std::string image = temp.Path("SprkWatch.exe");
  ASSERT_TRUE(CopyInto(BuiltFile("starter_fixture_game.exe"), image));
  ASSERT_FALSE(IsProcessRunning("sprkwatch.exe"));
  SetEnvironmentVariableA("SPROCKET_FIXTURE_LOG", nullptr);
  SetEnvironmentVariableA("SPROCKET_FIXTURE_PLAN", "-1:0:0");
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info = {};
  ASSERT_TRUE(CreateProcessA(image.c_str(), nullptr, nullptr, nullptr, FALSE, 0, nullptr, temp.path().c_str(), &startup,
                             &info));
  EXPECT_TRUE(WaitForRunning("SPRKWATCH.EXE", true));
  TerminateProcess(info.hProcess, 0);
  WaitForSingleObject(info.hProcess, 10000);
  EXPECT_TRUE(WaitForRunning("sprkwatch.exe", false));
  CloseHandle(info.hThread);
  CloseHandle(info.hProcess);
}
