// The real Pacemark.exe passing the game its own arguments, and choosing the
// renderer from the game's imports with /r:AUTO.
#include <windows.h>
#include <shellapi.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "game_run.h"

using namespace launcher_test;

namespace {

// What ArgsGame.exe wrote: its command line, then its C runtime's argv.
struct ArgsReport {
  std::string commandLine;
  std::vector<std::string> argv;
};

bool ReadArgsReport(const std::string& path, ArgsReport& report) {
  const std::string bytes = ReadFileText(path);
  if (bytes.empty()) return false;
  std::vector<std::string> strings;
  for (size_t at = 0; at < bytes.size();) {
    const size_t end = bytes.find('\0', at);
    if (end == std::string::npos) return false;
    strings.push_back(bytes.substr(at, end - at));
    at = end + 1;
  }
  report.commandLine = strings.front();
  report.argv.assign(strings.begin() + 1, strings.end());
  return true;
}

std::vector<std::string> SplitAsTheSystemDoes(const std::string& commandLine) {
  std::vector<std::string> words;
  std::wstring wide(commandLine.size() + 1, L'\0');
  const int length =
      MultiByteToWideChar(CP_ACP, 0, commandLine.c_str(), -1, wide.data(), static_cast<int>(wide.size()));
  if (length <= 0) return words;
  int count = 0;
  LPWSTR* split = CommandLineToArgvW(wide.c_str(), &count);
  for (int i = 0; split != nullptr && i < count; ++i) {
    std::string narrow(static_cast<size_t>(lstrlenW(split[i])) * 2 + 1, '\0');
    const int got =
        WideCharToMultiByte(CP_ACP, 0, split[i], -1, narrow.data(), static_cast<int>(narrow.size()), nullptr, nullptr);
    narrow.resize(got > 0 ? static_cast<size_t>(got - 1) : 0);
    words.push_back(narrow);
  }
  LocalFree(split);
  return words;
}

class GameArguments : public LauncherRun {
 protected:
  void SetUp() override {
    PutLibraries();
    ASSERT_TRUE(CreateDirectoryA(gameFolder_.c_str(), nullptr));
    ASSERT_TRUE(CopyFromBin("ArgsGame.exe", game_));
    environment_.Set("PACEMARK_ARGS_REPORT", report_);
  }
  std::vector<std::string> Expected() const {
    return {"Using Direct3D 9 Renderer Hook.", "Starting: " + game_, "", "Press a key to quit."};
  }

  std::string gameFolder_ = folder_ / "My Game";  // a blank, so that the path needs its quotes
  std::string game_ = gameFolder_ + "\\ArgsGame.exe";
  std::string report_ = folder_ / "args.bin";
  ScopedEnvironment environment_;
};

TEST_F(GameArguments, TheGameGetsEveryArgumentAfterItsPathAsGiven) {
  const struct {
    const char* label;
    std::vector<std::string> arguments;
  } cases[] = {
      {"none: the quoted path alone", {}},
      {"launcher options after the path are the game's", {"/f:10", "/?", "/q:5", "-windowed", "/r:AUTO"}},
      {"blanks, tabs and empty arguments", {"", "a b", "\t", "x\ty", "  lead", "trail  ", ""}},
      {"quotes and backslashes",
       {"\"", "say \"hi\"", "a\\\\\"b", "C:\\My Games\\", "C:\\Games\\", "\\\\server\\share\\", "\\", "\\\"\\"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    DeleteFileA(report_.c_str());
    std::vector<std::string> arguments = {"/f:20", game_};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    RunResult run = Run(arguments);
    ASSERT_TRUE(run.finished) << run.output;
    EXPECT_EQ(run.lines, Expected());
    EXPECT_EQ(run.exitCode, 0u);
    ArgsReport report;
    ASSERT_TRUE(ReadArgsReport(report_, report)) << "the game wrote no report";
    std::vector<std::string> expected = {game_};
    expected.insert(expected.end(), c.arguments.begin(), c.arguments.end());
    EXPECT_EQ(report.argv, expected) << report.commandLine;
    EXPECT_EQ(SplitAsTheSystemDoes(report.commandLine), expected) << report.commandLine;
    const std::string quotedPath = "\"" + game_ + "\"";
    EXPECT_EQ(report.commandLine.substr(0, quotedPath.size()), quotedPath);
    if (c.arguments.empty()) {
      EXPECT_EQ(report.commandLine, quotedPath);
    }
  }
}

// Set by hand, the 64-bit hand-off's variables never reach a 32-bit game
// (which ends with 77 when it sees one).
TEST_F(GameArguments, TheHandOffVariablesNeverReachTheGame) {
  const struct {
    const char* label;
    const char* handle;
  } cases[] = {{"a small handle value", "4"}, {"32 characters and more", "1234567890123456789012345678901234567890"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    environment_.Set("PACEMARK_LAUNCHER_HANDLE", c.handle);
    environment_.Set("PACEMARK_GAME_COMMAND_LINE", "\"C:\\elsewhere.exe\" -x");
    RunResult run = Run({game_});
    ASSERT_TRUE(run.finished) << run.output;
    EXPECT_EQ(run.lines, Expected());
    EXPECT_EQ(run.exitCode, 0u);
  }
}

TEST_F(GameArguments, ALineTooLongForTheSystemFailsBeforeTheGameStarts) {
  // A bare name found on PATH in a deep folder: the launcher's own line fits,
  // the game's, with the full path in front, does not.
  const std::string deep = folder_ / std::string(150, 'd');
  ASSERT_TRUE(CreateDirectoryA(deep.c_str(), nullptr));
  const std::string name = "PacemarkLongLineGame";
  const std::string found = deep + "\\" + name + ".exe";
  ASSERT_TRUE(CopyFromBin("ArgsGame.exe", found));
  char path[32768];
  const DWORD length = GetEnvironmentVariableA("PATH", path, sizeof path);
  environment_.Set("PATH", deep + ";" + std::string(path, length < sizeof path ? length : 0));
  // Both lines: the quoted program, a blank, the rest.
  const size_t launcherLine = BinDir().size() + std::strlen("\\Pacemark.exe") + 3 + name.size() + 1;
  const size_t gameLine = found.size() + 3;
  ASSERT_GT(gameLine, launcherLine + 20);
  const std::string argument(32766 - launcherLine - 10, 'a');

  RunResult run = Run({name, argument});
  ASSERT_TRUE(run.finished) << run.output;
  EXPECT_EQ(run.lines, (std::vector<std::string>{"Using Direct3D 9 Renderer Hook.", "Starting: " + found,
                                                 "Pacemark.exe: Game command line longer than 32766 characters"}));
  EXPECT_EQ(run.exitCode, 9007u);
  EXPECT_FALSE(FileExists(report_));
}

TEST_F(LauncherRun, AutoChoosesTheRendererFromTheGamesImports) {
  for (const char* library : {"Pacemark_OGL.dll", "Pacemark_D3D8.dll"}) {
    ASSERT_TRUE(CopyFromBin(library, folder_ / library));
  }
  PutLibraries();
  ASSERT_TRUE(CreateDirectoryA((folder_ / "games").c_str(), nullptr));
  for (const char* file : {"AutoOpenGL.exe", "AutoBeside.exe", "AutoEngine.dll", "ArgsGame.exe"}) {
    ASSERT_TRUE(CopyFromBin(file, folder_ / "games\\" + file));
  }
  ScopedEnvironment environment;
  environment.Set("PACEMARK_DEMO_SECONDS", "1");
  auto started = [](const std::string& renderer, const std::string& game) {
    return std::vector<std::string>{"Using " + renderer + " Renderer Hook.", "Starting: " + game, "",
                                    "Press a key to quit."};
  };
  // The demo game imports Direct3D 9 and loads every other API only when asked.
  const std::string demo = BinDir() + "\\DemoGame.exe";
  const std::string games = folder_ / "games\\";
  const struct {
    const char* label;
    std::vector<std::string> arguments;
    std::vector<std::string> lines;
    DWORD exitCode;
  } cases[] = {
      {"the demo game", {"/r:AUTO", demo}, started("Direct3D 9", demo), 0},
      {"OpenGL imported", {"/r:AUTO", games + "AutoOpenGL.exe"}, started("OpenGL", games + "AutoOpenGL.exe"), 0},
      {"Direct3D 8 imported by the game's own library",
       {"/r:AUTO", games + "AutoBeside"},
       started("Direct3D 8", games + "AutoBeside.exe"),
       0},
      {"no API: Direct3D 9", {"/r:AUTO", games + "ArgsGame.exe"}, started("Direct3D 9", games + "ArgsGame.exe"), 0},
      {"a later key wins over AUTO",
       {"/r:AUTO", "/r:D3D9", games + "AutoOpenGL.exe"},
       started("Direct3D 9", games + "AutoOpenGL.exe"),
       0},
      {"game not found: Direct3D 9, then the usual failure",
       {"/r:AUTO", "NoSuchGame"},
       {"Using Direct3D 9 Renderer Hook.", "Pacemark.exe: File not found: NoSuchGame"},
       9007},
      {"D3D12 names the DXGI library",
       {"/r:D3D12", demo},
       {"Using Direct3D 10 Renderer Hook.",
        "Pacemark.exe: LoadLibraryEx(" + (folder_ / "Pacemark_D3D10.dll") + ") failed with error 126."},
       9003},
      {"D3D11 too",
       {"/r:D3D11", demo},
       {"Using Direct3D 10 Renderer Hook.",
        "Pacemark.exe: LoadLibraryEx(" + (folder_ / "Pacemark_D3D10.dll") + ") failed with error 126."},
       9003},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    RunResult run = Run(c.arguments);
    ASSERT_TRUE(run.finished) << run.output;
    EXPECT_EQ(run.lines, c.lines);
    EXPECT_EQ(run.exitCode, c.exitCode);
  }
}

}  // namespace
