// Fixtures that run the real launcher in a folder of its own.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "launcher_process.h"

namespace launcher_test {

// A folder with the libraries the launcher looks for in its current directory.
class LauncherRun : public ::testing::Test {
 protected:
  void PutLibraries() {
    ASSERT_TRUE(CopyFromBin("Pacemark_D3D9.dll", folder_ / "Pacemark_D3D9.dll"));
    ASSERT_TRUE(CopyFromBin("Latchkit.dll", folder_ / "Latchkit.dll"));
  }
  RunResult Run(std::vector<std::string> arguments) {
    RunRequest request;
    request.arguments = std::move(arguments);
    request.currentDirectory = folder_.path();
    return RunLauncher(request);
  }

  TempFolder folder_;
};

// Runs of the demo game through the launcher; the game reports what it saw.
class GameRun : public LauncherRun {
 protected:
  void SetUp() override {
    PutLibraries();
    environment_.Set("PACEMARK_DEMO_SECONDS", "1");
    environment_.Set("PACEMARK_DEMO_REPORT", report_);
  }
  std::string Game() const { return BinDir() + "\\DemoGame.exe"; }
  std::vector<std::string> Expected(const std::string& started) const {
    return {"Using Direct3D 9 Renderer Hook.", "Starting: " + started, "", "Press a key to quit."};
  }
  std::map<std::string, std::string> Report() const { return ReadReport(report_); }

  ScopedEnvironment environment_;
  std::string report_ = folder_ / "report.txt";
};

}  // namespace launcher_test
