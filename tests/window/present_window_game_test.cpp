// The demo game with each hook library injected: another program comes to
// the front and writes its own window into the shared record for a while.
// The game's counter stays on the game's window throughout and after, never
// on the other program's window, with that program still in front.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>

#include "chain_harness.h"
#include "window_scene.h"

namespace {

constexpr DWORD kLookMs = 1200;

struct GameCase {
  const char* renderer;
  const char* library;
};
void PrintTo(const GameCase& c, std::ostream* out) { *out << c.renderer; }

class PresentWindowGame : public ::testing::TestWithParam<GameCase> {};

TEST_P(PresentWindowGame, CounterStaysOnTheGamesWindowWithAnotherProgramInFront) {
  HWND foreign = MakeSceneWindow(1);
  ASSERT_NE(foreign, nullptr);
  SetWindowPos(foreign, HWND_TOP, 560, 360, kSceneWidth, kSceneHeight, SWP_NOACTIVATE);
  Blacken(foreign);

  Session s(Settings{{"PACEMARK_DEMO_RENDERER", GetParam().renderer},
                     {"PACEMARK_DEMO_SECONDS", "60"},
                     {"PACEMARK_DEMO_COUNT_PIXELS", "1"}},
            GetParam().library);
  ASSERT_SESSION(s);
  SetForegroundWindow(foreign);
  ASSERT_EQ(GetForegroundWindow(), foreign);
  int greenOnForeign = 0;
  for (int i = 0; i < 40; ++i) {
    s.hook.record()->overlayWindow = foreign;
    Sleep(50);
    greenOnForeign = std::max(greenOnForeign, ScreenGreen(foreign));
  }
  // The writes have stopped; the game's window is read back while the
  // pacing clock stands still (no sleep after the counter is drawn).
  Sleep(500);
  s.hook.Command(CMD_PACING_OFF);
  Sleep(kLookMs);
  const bool stillInFront = GetForegroundWindow() == foreign;
  greenOnForeign = std::max(greenOnForeign, ScreenGreen(foreign));
  ASSERT_TRUE(s.game.Close());
  DestroyWindow(foreign);
  EXPECT_TRUE(stillInFront);
  EXPECT_EQ(greenOnForeign, 0) << "the game drew on another program's window";
  EXPECT_GT(ReportNumber(s.game.Report(), "green_tail_max"), 50) << "no counter on the game's own window";
}

INSTANTIATE_TEST_SUITE_P(Renderers, PresentWindowGame,
                         ::testing::Values(GameCase{"D3D9", "Pacemark_D3D9.dll"}, GameCase{"D3D8", "Pacemark_D3D8.dll"},
                                           GameCase{"OGL", "Pacemark_OGL.dll"}, GameCase{"D3D10", "Pacemark_D3D10.dll"},
                                           GameCase{"D3D11", "Pacemark_D3D10.dll"}),
                         [](const ::testing::TestParamInfo<GameCase>& info) {
                           return std::string(info.param.renderer);
                         });

}  // namespace
