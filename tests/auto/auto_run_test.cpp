// The universal library (/r:AUTO) on games that make its late placement and
// its one step per frame matter, through the real Pacemark.exe: a game that
// imports more APIs than it draws with, one whose second thread loads
// graphics DLLs while the first presents, one whose d3d9.dll is a wrapper
// presenting through Direct3D 11 inside each Direct3D 9 present, or through
// Vulkan from a thread of its own. And the launcher's one line when the
// library it loaded paces nothing. In the 64-bit tree the games are 64-bit,
// through the 32-bit tree's Pacemark.exe and Pacemark64.exe beside it, as a
// player starts them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "launch_game.h"
#include "launcher_process.h"
#include "pacemark_renderers.h"
#ifdef _WIN64
#include "dispatch64.h"
#endif

using namespace launcher_test;

namespace {

constexpr char kHookLine[] = "Using Automatic Renderer Hook.";
constexpr char kHint[] = "Pacemark.exe: No frame of the game was paced in 10 seconds; if it runs uncapped, try /r:AUTO";

#ifdef _WIN64
constexpr char kDemoGame[] = "DemoGame64.exe";
#else
constexpr char kDemoGame[] = "DemoGame.exe";
#endif

class AutoRun : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(CopyFromBin(hook_libraries::kAUTO, folder_ / hook_libraries::kAUTO));
    ASSERT_TRUE(CopyFromBin(hook_libraries::kD3D9, folder_ / hook_libraries::kD3D9));
    ASSERT_TRUE(CopyFromBin(kLatchkitFile, folder_ / kLatchkitFile));
#ifdef _WIN64
    // The player's folder: both launchers and both Latchkits side by side.
    const std::string x86Bin = BinDir() + "\\" + PACEMARK_X86_DELIVERABLES_FROM_64;
    ASSERT_TRUE(CopyFromBin(kLauncher64File, folder_ / kLauncher64File));
    for (const char* file : {"Pacemark.exe", "Latchkit.dll"}) {
      ASSERT_TRUE(CopyFileA((x86Bin + "\\" + file).c_str(), (folder_ / file).c_str(), FALSE)) << file;
    }
    launcher_ = folder_ / "Pacemark.exe";
#endif
    ASSERT_TRUE(CreateDirectoryA(gameDir_.c_str(), nullptr));
    environment_.Set("PACEMARK_DEMO_REPORT", report_);
  }

  // game (a file of the build) copied into a folder of its own, with files beside it.
  // as: the copy's name (default the game's).
  std::string PutGame(const std::string& game, const std::vector<std::pair<std::string, std::string>>& beside = {},
                      const std::string& as = "") {
    const std::string path = gameDir_ + "\\" + (as.empty() ? game : as);
    EXPECT_TRUE(CopyFromBin(game, path)) << game;
    for (const auto& [file, name] : beside) EXPECT_TRUE(CopyFromBin(file, gameDir_ + "\\" + name)) << file;
    return path;
  }

  RunResult Run(std::vector<std::string> arguments) {
    RunRequest request;
    request.arguments = std::move(arguments);
    request.currentDirectory = folder_.path();
    request.launcher = launcher_;
    DeleteFileA(report_.c_str());
    return RunLauncher(request);
  }

  // Five seconds at /f:20 after a warm-up that covers the hand-off.
  RunResult RunAtTwenty(const std::string& game) {
    environment_.Set("PACEMARK_DEMO_SECONDS", "5");
    environment_.Set("PACEMARK_DEMO_WARMUP_SECONDS", "3");
    environment_.Set("PACEMARK_DEMO_EXIT_CODE", "4242");
    return Run({"/r:AUTO", "/f:20", game});
  }

  // 50 ms a frame: one paced twice would make it 100, none paced far less.
  void ExpectHeldAtTwenty(const RunResult& run, const std::string& game, const char* renderer) {
    ASSERT_TRUE(run.finished) << run.output;
    EXPECT_EQ(run.lines, (std::vector<std::string>{kHookLine, "Starting: " + game, "", "Press a key to quit."}));
    EXPECT_EQ(run.exitCode, 4242u);
    auto report = ReadReport(report_);
    EXPECT_EQ(report["renderer"], renderer);
    EXPECT_EQ(report["hook_loaded"], "1");
    EXPECT_EQ(report["present_failures"], "0");
    const double mean = std::atof(report["mean_ms"].c_str());
    EXPECT_GT(mean, 42);
    EXPECT_LT(mean, 75);
  }

  // wrapper (a d3d9.dll fixture) beside the demo drawing Direct3D 9: held at
  // 50 ms, and the layer below presented on every frame.
  void ExpectWrapperPacedOncePerFrame(const std::string& wrapper) {
    // Under a name of its own, for which wine is told to take the d3d9.dll
    // beside the game over its own.
    const std::string game = PutGame(kDemoGame, {{wrapper, "d3d9.dll"}}, "WrappedGame.exe");
    const ScopedDllOverride native("WrappedGame.exe", "d3d9", "native,builtin");
    ASSERT_TRUE(native.ok());
    const std::string wrapperReport = folder_ / "wrapper.txt";
    environment_.Set("PACEMARK_WRAPPER_REPORT", wrapperReport);
    environment_.Set("PACEMARK_DEMO_RENDERER", "D3D9");
    ExpectHeldAtTwenty(RunAtTwenty(game), game, "D3D9");
    const std::string text = ReadFileText(wrapperReport);
    ASSERT_EQ(text.rfind("layer_presents=", 0), 0u) << "the wrapper was not used: " << text;
    // Every frame the game measured went through the layer too; a bound on
    // the frames themselves would depend on how loaded the machine is.
    const int frames = std::atoi(ReadReport(report_)["frames"].c_str());
    const int layerPresents = std::atoi(text.c_str() + 15);
    EXPECT_GT(frames, 0);
    EXPECT_GE(layerPresents * 10, frames * 9) << layerPresents << " layer presents for " << frames << " frames";
  }

  TempFolder folder_;
  std::string launcher_;  // empty: the built Pacemark.exe
  std::string gameDir_ = folder_ / "game";
  ScopedEnvironment environment_;
  std::string report_ = folder_ / "report.txt";
};

TEST_F(AutoRun, GameImportingSeveralApisIsPacedThroughTheOneItDrawsWith) {
  const std::string game = PutGame("ManyImportsGame.exe");
  for (const char* renderer : {"VK", "OGL", "D3D11", "D3D9"}) {
    SCOPED_TRACE(renderer);
    environment_.Set("PACEMARK_DEMO_RENDERER", renderer);
    ExpectHeldAtTwenty(RunAtTwenty(game), game, renderer);
  }
}

TEST_F(AutoRun, HooksPlacedWhileAnotherThreadPresents) {
  const std::string game = PutGame("SideLoadGame.exe");
  for (const char* renderer : {"D3D9", "OGL", "D3D11", "VK"}) {
    SCOPED_TRACE(renderer);
    environment_.Set("PACEMARK_DEMO_RENDERER", renderer);
    ExpectHeldAtTwenty(RunAtTwenty(game), game, renderer);
  }
}

TEST_F(AutoRun, WrapperPresentingThroughDirect3D11IsPacedOncePerFrame) {
  ExpectWrapperPacedOncePerFrame("AutoWrapperD3D9.dll");
}

// The wrapper's Vulkan presents come from its own thread, where the nesting
// guard cannot see the game's present: their caller, the wrapper, can.
TEST_F(AutoRun, WrapperPresentingThroughVulkanFromItsOwnThreadIsPacedOncePerFrame) {
  ExpectWrapperPacedOncePerFrame("AutoWrapperD3D9Vk.dll");
}

TEST_F(AutoRun, LauncherNamesAutoWhenItsLibraryPacesNothing) {
  const std::string game = PutGame(kDemoGame);
  environment_.Set("PACEMARK_DEMO_SECONDS", "15");
  const struct {
    const char* renderer;
    std::vector<std::string> options;
    const char* hookLine;
    bool hint;
  } cases[] = {
      {"D3D11", {}, "Using Direct3D 9 Renderer Hook.", true},
      {"D3D9", {}, "Using Direct3D 9 Renderer Hook.", false},
      {"D3D11", {"/r:AUTO"}, kHookLine, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.renderer) + (c.options.empty() ? "" : " " + c.options[0]));
    environment_.Set("PACEMARK_DEMO_RENDERER", c.renderer);
    std::vector<std::string> arguments = c.options;
    arguments.push_back(game);
    RunResult run = Run(arguments);
    ASSERT_TRUE(run.finished) << run.output;
    std::vector<std::string> expected{c.hookLine, "Starting: " + game};
    if (c.hint) expected.push_back(kHint);
    expected.insert(expected.end(), {"", "Press a key to quit."});
    EXPECT_EQ(run.lines, expected);
    EXPECT_EQ(run.exitCode, 0u);
  }
}

}  // namespace
