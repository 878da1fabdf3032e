#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "fake_clock.h"
#include "log_line.h"
#include "pacing_state.h"
#include "test_support.h"

namespace {

// A record shared between this program and its re-run children, as the
// library's record is shared between the launcher and the game.
__attribute__((section(".shtest"), shared)) PacingState sharedRecord(kDefaultFrameRate);

// Beside the module that holds the pacing code: this test program.
std::string LogPath() { return TestProgramFolder() + "\\pacemark.txt"; }

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream content;
  content << in.rdbuf();
  return content.str();
}

void WriteFile(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

std::string EventName(DWORD pid, const char* what) { return "pacemark-log-test-" + std::to_string(pid) + "-" + what; }

}  // namespace

TEST(Log, OpenTruncatesAndEachPacedFrameWritesOneLine) {
  WriteFile(LogPath(), "old content\n");
  FakeClock clock({0, 1012, 1034});
  PacingState state(kDefaultFrameRate);
  state.lastCounter = 1000;
  state.OpenLog();
  ASSERT_NE(state.logStream, nullptr);
  EXPECT_EQ(ReadFile(LogPath()), "");
  state.PaceFrame();
  state.SetPacingOn(0);
  state.PaceFrame();  // not paced: no line
  state.CloseLog();
  EXPECT_EQ(state.logStream, nullptr);
  EXPECT_EQ(ReadFile(LogPath()), "Real Frame Time: 12, Sleep Time: 21, Real Sleep Time: 22\r\n");
}

TEST(Log, LongestLineIsWrittenWhole) {
  FakeClock clock({0, INT32_MIN, 0});
  PacingState state(kDefaultFrameRate);
  state.lastCounter = 0;
  state.OpenLog();
  state.PaceFrame();
  state.CloseLog();
  EXPECT_EQ(ReadFile(LogPath()), "Real Frame Time: -2147483648, Sleep Time: 100, Real Sleep Time: -2147483648\r\n");
}

// The opener's stream is never used by another process: the pacing process
// opens the same file itself, and a close from anywhere ends its lines.
TEST(Log, PacingProcessWritesItsOwnLinesAfterAnotherProcessOpens) {
  DeleteFileA(LogPath().c_str());
  const DWORD pid = GetCurrentProcessId();
  HANDLE go = CreateEventA(nullptr, FALSE, FALSE, EventName(pid, "go").c_str());
  HANDLE done = CreateEventA(nullptr, FALSE, FALSE, EventName(pid, "done").c_str());

  char exe[MAX_PATH];
  GetModuleFileNameA(nullptr, exe, MAX_PATH);
  std::string command = std::string("\"") + exe + "\" --log-child " + std::to_string(pid);
  STARTUPINFOA si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  ASSERT_TRUE(CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
  // The child constructed the record on load; now open the log from here.
  ASSERT_EQ(WaitForSingleObject(done, 20000), WAIT_OBJECT_0);
  RunControlCommand(sharedRecord, CMD_LOG_OPEN, 0);
  ASSERT_NE(sharedRecord.logStream, nullptr);
  SetEvent(go);
  ASSERT_EQ(WaitForSingleObject(done, 20000), WAIT_OBJECT_0);  // five paced frames
  RunControlCommand(sharedRecord, CMD_LOG_CLOSE, 0);
  SetEvent(go);
  ASSERT_EQ(WaitForSingleObject(pi.hProcess, 20000), WAIT_OBJECT_0);
  DWORD code = 1;
  GetExitCodeProcess(pi.hProcess, &code);
  EXPECT_EQ(code, 0u);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  CloseHandle(go);
  CloseHandle(done);

  std::istringstream lines(ReadFile(LogPath()));
  std::string line;
  int count = 0;
  while (std::getline(lines, line)) {
    LogLine parsed;
    EXPECT_EQ(ParseLogLine(line, &parsed), LogLineFault::kNone) << line;
    ++count;
  }
  EXPECT_EQ(count, 5);
}

namespace {

// The pacing side of the test above: five frames while the log is on, three after.
int RunLogChild(DWORD parent) {
  HANDLE go = OpenEventA(SYNCHRONIZE, FALSE, EventName(parent, "go").c_str());
  HANDLE done = OpenEventA(EVENT_MODIFY_STATE, FALSE, EventName(parent, "done").c_str());
  if (!go || !done) return 2;
  sharedRecord.SetTargetFps(100);
  SetEvent(done);
  if (WaitForSingleObject(go, 20000) != WAIT_OBJECT_0) return 3;
  for (int i = 0; i < 5; ++i) sharedRecord.PaceFrame();
  SetEvent(done);
  if (WaitForSingleObject(go, 20000) != WAIT_OBJECT_0) return 4;
  for (int i = 0; i < 3; ++i) sharedRecord.PaceFrame();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "--log-child") return RunLogChild(strtoul(argv[2], nullptr, 10));
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
