// Running the real Pacemark.exe in a folder of its own and reading back what
// it printed and how it ended.
#pragma once

#include <windows.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "test_support.h"

namespace launcher_test {

// The deliverables' folder: the launcher, its libraries and the demo game.
std::string BinDir();

using ::TempFolder;

// Copies binDir\source to folder\target; false when the copy fails.
bool CopyFromBin(const std::string& source, const std::string& targetPath);
// Writes text to a new file.
bool WriteFileText(const std::string& path, const std::string& text);
// Whole file as text; empty when it cannot be read.
std::string ReadFileText(const std::string& path);
bool FileExists(const std::string& path);

// Sets environment variables for the test process (and so for its children)
// and restores the previous values when it goes.
class ScopedEnvironment {
 public:
  ScopedEnvironment() = default;
  ~ScopedEnvironment();
  void Set(const std::string& name, const std::string& value);

 private:
  std::vector<std::pair<std::string, std::pair<bool, std::string>>> saved_;
};

struct RunRequest {
  std::vector<std::string> arguments;  // after the program name
  std::string currentDirectory;
  std::string launcher;    // default: BinDir()\Pacemark.exe
  std::string programName;  // the command line's first word; default: the launcher's path, quoted
  HANDLE input = nullptr;  // inheritable; default: NUL
  DWORD timeoutMs = 120000;
  // Called once the launcher has printed needle (for example the prompt).
  std::string waitFor;
  void (*onSeen)(void* context, HANDLE process) = nullptr;
  void* context = nullptr;
};

struct RunResult {
  bool finished = false;  // false: killed after the time-out
  DWORD exitCode = 0;
  std::string output;
  std::vector<std::string> lines;  // output split at line ends, CR dropped
  DWORD elapsedMs = 0;
};

// Runs the launcher with the standard output and error on one pipe.
RunResult RunLauncher(const RunRequest& request);

// key=value lines of the demo game's report.
std::map<std::string, std::string> ReadReport(const std::string& path);

// Asks every process below parent to close its windows (the demo game
// then ends and writes its report).
void CloseChildWindows(HANDLE parent);

}  // namespace launcher_test
