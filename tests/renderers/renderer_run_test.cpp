// Every row of the launcher's renderer table on the demo game drawing with
// that API, through the real Pacemark.exe: the rate holds, the counter shows
// only when asked for, F12 raises the rate, the game's exit code comes back.
// Built in the 64-bit tree too: there the game is DemoGame64.exe, and the
// same Pacemark.exe hands it to Pacemark64.exe beside it, which loads the
// 64-bit libraries; the player's lines and codes are the same.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "launch_game.h"
#include "launcher_process.h"
#include "pacemark_renderers.h"
#include "pacing_state.h"
#ifdef _WIN64
#include "dispatch64.h"
#endif
#include "pe_section.h"

using namespace launcher_test;

namespace {

struct Row {
  const char* name;
  const char* option;        // the launcher's /r: option
  const char* library;       // the hook library it names
  const char* hookLine;      // what the launcher says it uses
  const char* demoRenderer;  // PACEMARK_DEMO_RENDERER
};
// Named in ctest's listing by its name, not its bytes.
void PrintTo(const Row& row, std::ostream* out) { *out << row.name; }

// One row for each demo renderer of the build's list of renderers, with the
// launcher's row that serves it: a Direct3D 11 game presents through DXGI as
// a Direct3D 10 one does, so /r:D3D10 serves both.
#define PACEMARK_RUN_ROW(Name, optionKey, displayName, libraryFile) \
  {#Name, "/r:" optionKey, libraryFile, "Using " displayName " Hook.", #Name},
const Row kRows[] = {PACEMARK_DEMO_RENDERERS(PACEMARK_RUN_ROW)};
#undef PACEMARK_RUN_ROW

// Renderers whose frames wine shows apart from the window's GDI surface
// (Vulkan's swap chains): the GDI counter drawn there is not on the screen,
// and a read-back of the window sees whatever GDI drew on it last, however
// long ago. Their counter is not checked here.
bool PresentsApartFromGdi(const Row& row) { return std::strcmp(row.demoRenderer, "VK") == 0; }

// The rate line of a construction is due for its first 2500 ms of pacing clock.
constexpr int32_t kAfterRateLineMs = 2700;
// Under wine a present completes while the pacing step sleeps and paints over
// the text drawn before it; with pacing off the game reads its window right
// after the text, and the pacing clock stands still while it looks.
constexpr DWORD kLookMs = 1200;

// The game's shared record, mapped from the hook library's file without
// running any of it (so the record is not constructed again).
class MappedRecord {
 public:
  explicit MappedRecord(const std::string& libraryPath)
      : module_(LoadLibraryExA(libraryPath.c_str(), nullptr, DONT_RESOLVE_DLL_REFERENCES)) {
    if (!module_) return;
    record_ = static_cast<volatile PacingState*>(SectionData(module_, kSharedSectionName, sizeof(PacingState)));
  }
  ~MappedRecord() {
    if (module_) FreeLibrary(module_);
  }
  MappedRecord(const MappedRecord&) = delete;
  MappedRecord& operator=(const MappedRecord&) = delete;
  volatile PacingState* get() const { return record_; }

 private:
  HMODULE module_;
  volatile PacingState* record_ = nullptr;
};

// A real key press through the system's input queue, held for several frames.
void PressKey(WORD virtualKey) {
  INPUT input{};
  input.type = INPUT_KEYBOARD;
  input.ki.wVk = virtualKey;
  SendInput(1, &input, sizeof input);
  Sleep(300);
  input.ki.dwFlags = KEYEVENTF_KEYUP;
  SendInput(1, &input, sizeof input);
  Sleep(300);
}

// What the test does in the game while it runs, and what it saw.
struct Watch {
  std::string libraryPath;
  bool pressF12 = false;
  bool handOffSeen = false;
  bool looked = false;
  int32_t rateBefore = 0, rateAfter = 0;
};

// Every run asks for this rate; the game runs at 30 until the hand-off.
constexpr int32_t kHandOffRate = 20;

// Waits for the launcher's hand-off (its load of the library resets the
// record, pacing clock included, and sets the asked rate at once: the rate
// marks it even when the game's first frame comes after it on a loaded
// machine), then for the rate line's time; presses F12 if asked; then lets
// the game look at its window with pacing off, and closes it.
void WatchGame(void* context, HANDLE process) {
  auto* w = static_cast<Watch*>(context);
  MappedRecord record(w->libraryPath);
  if (!record.get()) return;
  volatile PacingState* r = record.get();
  for (DWORD start = GetTickCount(); GetTickCount() - start < 30000;) {
    if (WaitForSingleObject(process, 50) != WAIT_TIMEOUT) return;
    if (r->targetFps == kHandOffRate) w->handOffSeen = true;
    if (w->handOffSeen && r->clockMs > kAfterRateLineMs) break;
  }
  if (!w->handOffSeen) return;
  if (w->pressF12) {
    w->rateBefore = r->targetFps;
    PressKey(VK_F12);
    w->rateAfter = r->targetFps;
  }
  r->pacingOn = 0;
  Sleep(kLookMs);
  w->looked = true;
  CloseChildWindows(process);
}

#ifdef _WIN64
constexpr char kGameFile[] = "DemoGame64.exe";
// The 32-bit tree's deliverables, where Pacemark.exe is (from the build).
std::string X86BinDir() { return BinDir() + "\\" + PACEMARK_X86_DELIVERABLES_FROM_64; }
#else
constexpr char kGameFile[] = "DemoGame.exe";
#endif

class RendererRun : public ::testing::TestWithParam<Row> {
 protected:
  void SetUp() override {
    const Row& row = GetParam();
    if (!FileExists(BinDir() + "\\" + row.library)) {
      GTEST_SKIP() << row.library << " is not in the build output";
    }
    ASSERT_TRUE(CopyFromBin(row.library, folder_ / row.library));
    ASSERT_TRUE(CopyFromBin(kLatchkitFile, folder_ / kLatchkitFile));
#ifdef _WIN64
    // The player's folder: both launchers and both Latchkits side by side.
    ASSERT_TRUE(CopyFromBin(kLauncher64File, folder_ / kLauncher64File));
    for (const char* file : {"Pacemark.exe", "Latchkit.dll"}) {
      ASSERT_TRUE(CopyFileA((X86BinDir() + "\\" + file).c_str(), (folder_ / file).c_str(), FALSE))
          << file << " of the 32-bit tree, in " << X86BinDir();
    }
    launcher_ = folder_ / "Pacemark.exe";
#endif
    environment_.Set("PACEMARK_DEMO_RENDERER", row.demoRenderer);
    environment_.Set("PACEMARK_DEMO_REPORT", report_);
  }

  std::string Game() const { return BinDir() + "\\" + kGameFile; }
  std::vector<std::string> Expected() const {
    return {GetParam().hookLine, "Starting: " + Game(), "", "Press a key to quit."};
  }

  // The launcher with /r:X, the options and the game; watch: act while it runs.
  RunResult Run(std::vector<std::string> options, Watch* watch = nullptr) {
    RunRequest request;
    request.arguments = {GetParam().option};
    request.arguments.insert(request.arguments.end(), options.begin(), options.end());
    request.arguments.push_back(Game());
    request.currentDirectory = folder_.path();
    request.launcher = launcher_;
    if (watch) {
      watch->libraryPath = folder_ / GetParam().library;
      request.waitFor = "Starting: ";
      request.onSeen = WatchGame;
      request.context = watch;
    }
    DeleteFileA(report_.c_str());
    return RunLauncher(request);
  }

  std::map<std::string, std::string> Report() const { return ReadReport(report_); }
  double Number(const std::map<std::string, std::string>& report, const char* key) const {
    const auto it = report.find(key);
    return it == report.end() ? -1 : std::atof(it->second.c_str());
  }

  TempFolder folder_;
  std::string launcher_;  // empty: the built Pacemark.exe
  ScopedEnvironment environment_;
  std::string report_ = folder_ / "report.txt";
};

TEST_P(RendererRun, HoldsTwentyAndPassesTheExitCodeBack) {
  // Figures from after the hand-off only: the game runs at 30 until then.
  environment_.Set("PACEMARK_DEMO_SECONDS", "5");
  environment_.Set("PACEMARK_DEMO_WARMUP_SECONDS", "3");
  // Above 255, so that a code cut to its low byte would show.
  environment_.Set("PACEMARK_DEMO_EXIT_CODE", "4242");
  RunResult run = Run({"/f:20"});
  ASSERT_TRUE(run.finished) << run.output;
  EXPECT_EQ(run.lines, Expected());
  EXPECT_EQ(run.exitCode, 4242u);
  auto report = Report();
  EXPECT_EQ(report["renderer"], GetParam().demoRenderer);
  EXPECT_EQ(report["hook_loaded"], "1");
  EXPECT_EQ(report["present_failures"], "0");
  // 50 ms a frame; one paced twice would make it 100.
  EXPECT_GT(Number(report, "mean_ms"), 42);
  EXPECT_LT(Number(report, "mean_ms"), 75);
}

// Told nothing, the game draws with the API of the library /r: loaded: the
// first demo renderer that row serves (D3D10 for /r:D3D10).
TEST_P(RendererRun, UntoldGameDrawsWithTheApiOfTheLoadedLibrary) {
  const Row* first = nullptr;
  for (const Row& row : kRows) {
    if (!first && std::strcmp(row.option, GetParam().option) == 0) first = &row;
  }
  ASSERT_NE(first, nullptr);
  SetEnvironmentVariableA("PACEMARK_DEMO_RENDERER", nullptr);  // environment_ puts it back
  environment_.Set("PACEMARK_DEMO_SECONDS", "2");
  RunResult run = Run({});
  ASSERT_TRUE(run.finished) << run.output;
  EXPECT_EQ(run.exitCode, 0u);
  auto report = Report();
  EXPECT_EQ(report["renderer"], first->demoRenderer);
  EXPECT_EQ(report["hook_loaded"], "1");
}

TEST_P(RendererRun, CounterOnTheGamesWindowOnlyWithDisplayOn) {
  if (PresentsApartFromGdi(GetParam())) GTEST_SKIP() << "the GDI counter is not on the screen for this API";
  environment_.Set("PACEMARK_DEMO_SECONDS", "60");
  environment_.Set("PACEMARK_DEMO_COUNT_PIXELS", "1");
  struct Case {
    const char* label;
    std::vector<std::string> options;
    bool counter;
  } cases[] = {{"/x:ON", {"/f:" + std::to_string(kHandOffRate), "/x:ON"}, true},
               {"display off by default", {"/f:" + std::to_string(kHandOffRate)}, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Watch watch;
    RunResult run = Run(c.options, &watch);
    ASSERT_TRUE(run.finished) << run.output;
    EXPECT_EQ(run.lines, Expected());
    ASSERT_TRUE(watch.handOffSeen) << "no hand-off seen while the game ran";
    ASSERT_TRUE(watch.looked);
    auto report = Report();
    EXPECT_EQ(report["closed"], "1");
    if (c.counter) {
      EXPECT_GT(Number(report, "green_tail_max"), 50) << "no counter with /x:ON";
    } else {
      EXPECT_EQ(Number(report, "green_tail_max"), 0) << "a counter without /x:ON";
    }
    EXPECT_EQ(Number(report, "rate_green_tail_max"), 0) << "the rate line past its time";
  }
}

TEST_P(RendererRun, F12RaisesTheRateAndShowsTheRateLine) {
  environment_.Set("PACEMARK_DEMO_SECONDS", "60");
  environment_.Set("PACEMARK_DEMO_COUNT_PIXELS", "1");
  Watch watch;
  watch.pressF12 = true;
  RunResult run = Run({"/f:" + std::to_string(kHandOffRate)}, &watch);
  ASSERT_TRUE(run.finished) << run.output;
  EXPECT_EQ(run.lines, Expected());
  ASSERT_TRUE(watch.handOffSeen) << "no hand-off seen while the game ran";
  EXPECT_EQ(watch.rateBefore, 20);
  EXPECT_EQ(watch.rateAfter, 21);
  if (!PresentsApartFromGdi(GetParam())) {
    EXPECT_GT(Number(Report(), "rate_green_tail_max"), 100) << "no rate line after F12";
  }
}

INSTANTIATE_TEST_SUITE_P(Renderers, RendererRun, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<Row>& info) { return std::string(info.param.name); });

}  // namespace
