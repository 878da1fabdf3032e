// What the player sees and presses: the counter on the game's window, for
// each way to the screen, and the hotkeys as real key events. These need the
// desktop to themselves.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "chain_harness.h"

namespace {

// The rate line of the game's own construction is due for the first 2500 ms
// of pacing clock; the report's tail is its last second.
constexpr int32_t kAfterStartupRateLineMs = 2700;
constexpr DWORD kLookMs = 1200;

// Under wine the device's present completes asynchronously while the pacing
// step sleeps, and paints over the text drawn on the window before it. With
// pacing off the game reads its window right after the text is drawn; the
// pacing clock then stands still, so the overlay's state holds while it looks.

struct ScreenCase {
  const char* name;
  const char* library;
  Settings settings;  // the demo's renderer and its way to the screen
};
void PrintTo(const ScreenCase& c, std::ostream* out) { *out << c.name; }

class HookScreen : public ::testing::TestWithParam<ScreenCase> {};

TEST_P(HookScreen, CounterShownThenGoneAfterDisplayOff) {
  Settings settings = GetParam().settings;
  settings.emplace_back("PACEMARK_DEMO_SECONDS", "60");
  settings.emplace_back("PACEMARK_DEMO_COUNT_PIXELS", "1");
  Session s(settings, GetParam().library);
  ASSERT_SESSION(s);
  s.hook.Command(CMD_PACING_OFF);
  Sleep(kLookMs);
  s.hook.Command(CMD_PACING_ON);
  ASSERT_TRUE(WaitFor([&] { return s.hook.record()->clockMs > kAfterStartupRateLineMs; }, 30000));
  s.hook.Command(CMD_DISPLAY_OFF);
  Sleep(200);
  s.hook.Command(CMD_PACING_OFF);
  Sleep(kLookMs);
  ASSERT_TRUE(s.game.Close());
  const auto report = s.game.Report();
  EXPECT_GT(ReportNumber(report, "green_max"), 50) << "no counter while shown";
  EXPECT_GT(ReportNumber(report, "rate_green_max"), 100) << "no rate line at start";
  EXPECT_EQ(ReportNumber(report, "green_tail_max"), 0) << "counter after CMD_DISPLAY_OFF";
  EXPECT_EQ(ReportNumber(report, "rate_green_tail_max"), 0) << "rate line past its time";
}

INSTANTIATE_TEST_SUITE_P(
    Renderers, HookScreen,
    ::testing::Values(ScreenCase{"D3D9", kD3D9HookLibrary, {}},
                      ScreenCase{"D3D10",
                                 "Pacemark_D3D10.dll",
                                 {{"PACEMARK_DEMO_RENDERER", "D3D10"}, {"PACEMARK_DEMO_DXGI_PATH", "chain"}}},
                      ScreenCase{"D3D11Present1",
                                 "Pacemark_D3D10.dll",
                                 {{"PACEMARK_DEMO_RENDERER", "D3D11"}, {"PACEMARK_DEMO_DXGI_PATH", "hwnd"}}}),
    [](const ::testing::TestParamInfo<ScreenCase>& info) { return std::string(info.param.name); });

// The hotkeys and the record's window, through the Direct3D 9 library.
TEST(D3D9Screen, HotkeysChangeRateOncePerPressAndShowTheRateLine) {
  Session s(Settings{{"PACEMARK_DEMO_SECONDS", "60"}, {"PACEMARK_DEMO_COUNT_PIXELS", "1"}});
  ASSERT_SESSION(s);
  s.hook.Command(CMD_SET_RATE, 20);
  ASSERT_TRUE(WaitFor([&] { return s.hook.record()->clockMs > kAfterStartupRateLineMs; }, 30000));
  EXPECT_EQ(s.hook.record()->rateChangedAtMs, 0);

  // Each press is held for several paced frames and changes the rate once.
  PressKey(VK_F12);
  EXPECT_EQ(s.hook.record()->targetFps, 21);
  PressKey(VK_F12);
  EXPECT_EQ(s.hook.record()->targetFps, 22);
  PressKey(VK_F11);
  EXPECT_EQ(s.hook.record()->targetFps, 21);
  EXPECT_EQ(s.hook.record()->targetFrameMs, 47);
  EXPECT_GT(s.hook.record()->rateChangedAtMs, kAfterStartupRateLineMs);
  PressKey(VK_F10);
  EXPECT_EQ(s.hook.record()->showFps, 0);
  s.hook.Command(CMD_PACING_OFF);
  Sleep(kLookMs);
  ASSERT_TRUE(s.game.Close());
  const auto report = s.game.Report();
  // Within 2500 ms of pacing clock since the last change the rate line is up;
  // F10 hid the counter.
  EXPECT_GT(ReportNumber(report, "rate_green_tail_max"), 100);
  EXPECT_EQ(ReportNumber(report, "green_tail_max"), 0);
}

LRESULT CALLBACK BlackWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcW(window, message, wParam, lParam);
}

// Green pixels on the screen over a window's client area: text another
// process draws there shows on the screen, not in the owner's read-back.
int ScreenGreen(HWND window) {
  RECT client{};
  GetClientRect(window, &client);
  POINT origin{0, 0};
  ClientToScreen(window, &origin);
  const int width = client.right, height = client.bottom;
  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ previous = SelectObject(memory, bitmap);
  BitBlt(memory, 0, 0, width, height, screen, origin.x, origin.y, SRCCOPY);
  GdiFlush();
  int green = 0;
  const auto* pixels = static_cast<const DWORD*>(bits);
  for (int i = 0; i < width * height; ++i) {
    const DWORD p = pixels[i];
    green += ((p >> 8) & 0xFF) >= 160 && ((p >> 16) & 0xFF) <= 96 && (p & 0xFF) <= 96;
  }
  SelectObject(memory, previous);
  DeleteObject(bitmap);
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
  return green;
}

// Another program stores its own window in the shared record while the game
// runs: the game keeps drawing on its own window and never on the other.
TEST(D3D9Screen, CounterStaysOnTheGamesOwnWindow) {
  WNDCLASSW windowClass{};
  windowClass.lpfnWndProc = BlackWindowProc;
  windowClass.hInstance = GetModuleHandleW(nullptr);
  windowClass.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
  windowClass.lpszClassName = L"ForeignOverlayTarget";
  RegisterClassW(&windowClass);
  // Away from the game's window at the top left, and never in front of it.
  HWND foreign = CreateWindowExW(WS_EX_NOACTIVATE, L"ForeignOverlayTarget", L"foreign", WS_POPUP, 560, 360, 400, 300,
                                 nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
  ASSERT_NE(foreign, nullptr);
  ShowWindow(foreign, SW_SHOWNOACTIVATE);
  UpdateWindow(foreign);

  Session s(Settings{{"PACEMARK_DEMO_SECONDS", "60"}, {"PACEMARK_DEMO_COUNT_PIXELS", "1"}});
  ASSERT_SESSION(s);
  ASSERT_TRUE(WaitFor([&] { return s.hook.record()->overlayWindow != nullptr; }, 30000));
  const int greenBefore = ScreenGreen(foreign);
  for (int i = 0; i < 40; ++i) {
    s.hook.record()->overlayWindow = foreign;
    Sleep(50);
  }
  const int greenAfter = ScreenGreen(foreign);
  // The game's own window again, read back while the pacing clock stands still.
  s.hook.Command(CMD_PACING_OFF);
  Sleep(kLookMs);
  ASSERT_TRUE(s.game.Close());
  DestroyWindow(foreign);
  EXPECT_EQ(greenBefore, 0);
  EXPECT_EQ(greenAfter, 0) << "the game drew on another program's window";
  EXPECT_GT(ReportNumber(s.game.Report(), "green_tail_max"), 50) << "the game's own counter did not come back";
}

}  // namespace
