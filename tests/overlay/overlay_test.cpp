#include <float.h>

#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <string>
#include <vector>

#include "counter_api.h"
#include "pacing_state.h"
#include "present_windows.h"

namespace {

constexpr SHORT kDown = static_cast<SHORT>(0x8000);
constexpr SHORT kUp = 0;
constexpr SHORT kPressedSinceLastRead = 1;  // up now, but went down since the last read

std::array<SHORT, 256> keyStates{};
int keyReads = 0;

SHORT WINAPI FakeKeyState(int key) {
  ++keyReads;
  return keyStates[static_cast<size_t>(key) & 0xFF];
}

// Every line drawn, exactly as handed to TextOutA, then drawn for real.
struct DrawnLine {
  int x, y;
  std::string text;
};
std::vector<DrawnLine> drawnLines;
BOOL WINAPI RecordingTextOut(HDC dc, int x, int y, LPCSTR text, int length) {
  drawnLines.push_back({x, y, std::string(text, static_cast<size_t>(length < 0 ? 0 : length))});
  return TextOutA(dc, x, y, text, length);
}

// A 32-bit top-down DIB in a memory DC: what UpdateOverlay draws into when a
// context is passed in.
class DibContext {
 public:
  static constexpr int kWidth = 400, kHeight = 120;
  DibContext() {
    dc_ = CreateCompatibleDC(nullptr);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = kWidth;
    info.bmiHeader.biHeight = -kHeight;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    bitmap_ = CreateDIBSection(dc_, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    pixels_ = static_cast<DWORD*>(bits);
    previous_ = SelectObject(dc_, bitmap_);
  }
  ~DibContext() {
    SelectObject(dc_, previous_);
    DeleteObject(bitmap_);
    DeleteDC(dc_);
  }
  HDC dc() const { return dc_; }
  HBITMAP bitmap() const { return bitmap_; }
  // Green pixels in rows [top, bottom).
  int Green(int top, int bottom) const {
    GdiFlush();
    int count = 0;
    for (int y = top; y < bottom; ++y) {
      for (int x = 0; x < kWidth; ++x) {
        const DWORD p = pixels_[y * kWidth + x];
        count += ((p >> 8) & 0xFF) >= 160 && ((p >> 16) & 0xFF) <= 96 && (p & 0xFF) <= 96;
      }
    }
    return count;
  }
  int CounterGreen() const { return Green(0, 48); }
  int RateGreen() const { return Green(50, kHeight); }
  std::vector<DWORD> Pixels() const {
    GdiFlush();
    return std::vector<DWORD>(pixels_, pixels_ + kWidth * kHeight);
  }

 private:
  HDC dc_ = nullptr;
  HBITMAP bitmap_ = nullptr;
  HGDIOBJ previous_ = nullptr;
  DWORD* pixels_ = nullptr;
};

class Overlay : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = counterApi;
    counterApi = {FakeKeyState, RecordingTextOut};
    drawnLines.clear();
    keyStates.fill(kUp);
    keyReads = 0;
  }
  void TearDown() override { counterApi = saved_; }

  // One frame with the given keys down and everything else up.
  void Frame(std::initializer_list<uint32_t> down, HDC dc) {
    keyStates.fill(kUp);
    for (uint32_t key : down) keyStates[key] = kDown;
    state.UpdateOverlay(dc);
  }

  PacingState state{kDefaultFrameRate};
  DibContext dib;
  CounterApi saved_{};
};

TEST_F(Overlay, KeyPressedOnceReportsEachPressOnce) {
  struct Case {
    const char* label;
    std::vector<SHORT> states;
    std::vector<bool> expected;
  };
  const Case cases[] = {
      {"held down", {kDown, kDown, kDown}, {true, false, false}},
      {"released and pressed again", {kDown, kUp, kDown}, {true, false, true}},
      {"up first", {kUp, kDown}, {false, true}},
      // The low bit alone is not "exactly 0": the latch holds.
      {"pressed since last read", {kDown, kPressedSinceLastRead, kDown, kUp, kDown}, {true, false, false, false, true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    PacingState fresh(kDefaultFrameRate);
    for (size_t i = 0; i < c.states.size(); ++i) {
      keyStates[VK_F12] = c.states[i];
      EXPECT_EQ(fresh.KeyPressedOnce(VK_F12), c.expected[i]) << "call " << i;
    }
  }
}

TEST_F(Overlay, KeyPressedOnceReadsTwiceUnlessItReports) {
  keyStates[VK_F10] = kDown;
  EXPECT_TRUE(state.KeyPressedOnce(VK_F10));
  EXPECT_EQ(keyReads, 1);
  EXPECT_FALSE(state.KeyPressedOnce(VK_F10));
  EXPECT_EQ(keyReads, 3);
  // keyLatch has 255 entries: 255 would index past it.
  keyReads = 0;
  EXPECT_FALSE(state.KeyPressedOnce(255));
  EXPECT_EQ(keyReads, 0);
}

TEST_F(Overlay, F10HeldFlipsCounterOnceAndAgainAfterRelease) {
  for (int i = 0; i < 5; ++i) Frame({VK_F10}, dib.dc());
  EXPECT_EQ(state.showFps, 0);
  Frame({}, dib.dc());
  Frame({VK_F10}, dib.dc());
  EXPECT_EQ(state.showFps, 1);
}

TEST_F(Overlay, RateKeysChangeRateAndMarkTheChange) {
  struct Case {
    const char* label;
    int32_t startRate;
    std::initializer_list<uint32_t> keys;
    int32_t expectedRate;
  };
  const Case cases[] = {
      {"F12 raises", 30, {VK_F12}, 31},
      {"F11 lowers", 30, {VK_F11}, 29},
      {"both: down then up", 30, {VK_F11, VK_F12}, 30},
      {"both at 1: down does nothing", 1, {VK_F11, VK_F12}, 2},
      {"F12 at 100 stays", 100, {VK_F12}, 100},
      {"F11 at 1 stays", 1, {VK_F11}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    PacingState fresh(c.startRate);
    fresh.clockMs = 7777;
    fresh.rateChangedAtMs = 0;
    keyStates.fill(kUp);
    for (uint32_t key : c.keys) keyStates[key] = kDown;
    fresh.UpdateOverlay(dib.dc());
    EXPECT_EQ(fresh.targetFps, c.expectedRate);
    EXPECT_EQ(fresh.targetFrameMs, 1000 / c.expectedRate);
    EXPECT_EQ(fresh.rateChangedAtMs, 7777);
    // Held through the next frame: no second change.
    fresh.UpdateOverlay(dib.dc());
    EXPECT_EQ(fresh.targetFps, c.expectedRate);
  }
}

// With the extended rate in force the keys step it by one, fraction kept,
// within 1 to 1000, and the rate line shows it as set.
TEST_F(Overlay, RateKeysStepTheExtendedRateAndTheLineShowsItAsSet) {
  struct Case {
    const char* label;
    int32_t startCap;
    std::initializer_list<uint32_t> keys;
    int32_t expectedCap;
    const char* rateLine;
  };
  const Case cases[] = {
      {"F12 at 141", 141'000, {VK_F12}, 142'000, "New FPS: 142"},
      {"F11 at 59.94", 59'940, {VK_F11}, 58'940, "New FPS: 58.94"},
      {"F12 at 119.881", 119'881, {VK_F12}, 120'881, "New FPS: 120.881"},
      {"F12 at 99.5 passes 100", 99'500, {VK_F12}, 100'500, "New FPS: 100.5"},
      {"both at 1: down does nothing", 1'000, {VK_F11, VK_F12}, 2'000, "New FPS: 2"},
      {"F11 at 1.5 stays", 1'500, {VK_F11}, 1'500, "New FPS: 1.5"},
      {"F12 at 1000 stays", 1'000'000, {VK_F12}, 1'000'000, "New FPS: 1000"},
      {"F12 at 999.99 stays", 999'990, {VK_F12}, 999'990, "New FPS: 999.99"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    PacingState fresh(kDefaultFrameRate);
    fresh.SetCapRate(c.startCap);
    fresh.showFps = 0;
    fresh.clockMs = 7777;
    fresh.rateChangedAtMs = 0;
    keyStates.fill(kUp);
    for (uint32_t key : c.keys) keyStates[key] = kDown;
    drawnLines.clear();
    fresh.UpdateOverlay(dib.dc());
    EXPECT_EQ(fresh.capMilliFps, c.expectedCap);
    EXPECT_EQ(fresh.targetFps, NearestWholeRate(c.expectedCap));
    EXPECT_EQ(fresh.rateChangedAtMs, 7777);
    ASSERT_EQ(drawnLines.size(), 1u);
    EXPECT_EQ(drawnLines[0].text, c.rateLine);
    EXPECT_EQ(fresh.TextForFrame().lines[0].text, std::string(c.rateLine));
  }
}

TEST_F(Overlay, MeasuringWindowClosesPastOneSecond) {
  struct Case {
    const char* label;
    int32_t framesBefore;  // counted before this frame
    int32_t windowStart;
    int32_t clock;
    int32_t expectedFps;  // -1: the window stays open
  };
  const Case cases[] = {
      {"exactly 1000 ms stays open", 29, 0, 1000, -1},
      {"30 frames in 1001 ms truncate to 29", 29, 0, 1001, 29},
      {"31 frames in 1001 ms give 30", 30, 0, 1001, 30},
      {"one frame in 1001 ms gives 0", 0, 0, 1001, 0},
      {"45 frames in 1500 ms give 29 in double precision", 44, 5000, 6500, 29},
      {"across the clock's wrap", 59, INT_MAX - 500, INT_MIN + 699, 50},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    PacingState fresh(kDefaultFrameRate);
    fresh.measuredFps = 123;
    fresh.framesInWindow = c.framesBefore;
    fresh.windowStartMs = c.windowStart;
    fresh.clockMs = c.clock;
    fresh.UpdateOverlay(dib.dc());
    if (c.expectedFps < 0) {
      EXPECT_EQ(fresh.measuredFps, 123);
      EXPECT_EQ(fresh.framesInWindow, c.framesBefore + 1);
      EXPECT_EQ(fresh.windowStartMs, c.windowStart);
    } else {
      EXPECT_EQ(fresh.measuredFps, c.expectedFps);
      EXPECT_EQ(fresh.framesInWindow, 0);
      EXPECT_EQ(fresh.windowStartMs, c.clock);
    }
  }
}

// A device can leave the thread at single precision, MinGW starts at
// extended: the measured rate stays the double-precision one either way.
TEST_F(Overlay, MeasuringIgnoresTheThreadsPrecision) {
  const unsigned int saved = _controlfp(0, 0);
  for (unsigned int precision : {_PC_24, _PC_53, _PC_64}) {
    SCOPED_TRACE(precision);
    _controlfp(precision, _MCW_PC);
    EXPECT_EQ(MeasuredRate(1500, 45), 29);
    EXPECT_EQ(MeasuredRate(1001, 31), 30);
#ifndef _WIN64
    EXPECT_EQ(_controlfp(0, 0) & _MCW_PC, precision);  // handed back as found
#endif  // x86-64 has no precision control to set or hand back (SSE2 doubles)
  }
  _controlfp(saved, _MCW_PC);
}

TEST_F(Overlay, DrawsBothLinesAndHandsTheContextBack) {
  HDC dc = dib.dc();
  HGDIOBJ fontBefore = GetCurrentObject(dc, OBJ_FONT);
  SetTextColor(dc, RGB(200, 10, 10));
  SetBkMode(dc, OPAQUE);

  // A fresh record: clock 0, rateChangedAtMs 0, so the rate line shows too.
  state.UpdateOverlay(dc);

  EXPECT_GT(dib.CounterGreen(), 50);
  EXPECT_GT(dib.RateGreen(), 200);
  EXPECT_EQ(dib.Green(DibContext::kHeight - 5, DibContext::kHeight), 0);
  EXPECT_EQ(GetCurrentObject(dc, OBJ_FONT), fontBefore);
  EXPECT_EQ(GetTextColor(dc), RGB(200, 10, 10));
  EXPECT_EQ(GetBkMode(dc), OPAQUE);
  // Not released: still the same usable context with its bitmap.
  EXPECT_EQ(GetCurrentObject(dc, OBJ_BITMAP), dib.bitmap());
  EXPECT_EQ(GetDeviceCaps(dc, HORZRES), GetDeviceCaps(dc, HORZRES));
  EXPECT_EQ(state.overlayWindow, nullptr);
  EXPECT_NE(state.ProcessFont(), nullptr);
}

TEST_F(Overlay, LinesFollowDisplaySwitchAndRateLineTime) {
  struct Case {
    const char* label;
    uint8_t showFps;
    int32_t sinceChange;
    bool counter, rateLine;
  };
  const Case cases[] = {
      {"shown, rate line over", 1, 2500, true, false},
      {"shown, rate line due", 1, 2499, true, true},
      {"hidden, rate line due", 0, 2499, false, true},
      {"hidden, rate line over", 0, 2500, false, false},
      {"change in the future (reset clock)", 0, -5, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    DibContext canvas;
    PacingState fresh(kDefaultFrameRate);
    fresh.showFps = c.showFps;
    fresh.clockMs = 400;  // keeps the measuring window open
    fresh.rateChangedAtMs = 400 - c.sinceChange;
    fresh.UpdateOverlay(canvas.dc());
    EXPECT_EQ(canvas.CounterGreen() > 0, c.counter);
    EXPECT_EQ(canvas.RateGreen() > 0, c.rateLine);
  }
}

TEST_F(Overlay, CounterBeyondSevenDigitsShowsSevenNines) {
  auto draw = [](int32_t fps) {
    DibContext canvas;
    PacingState fresh(kDefaultFrameRate);
    fresh.measuredFps = fps;
    fresh.clockMs = 5000;  // no rate line, window open
    fresh.windowStartMs = 4500;
    fresh.rateChangedAtMs = 0;
    fresh.UpdateOverlay(canvas.dc());
    return canvas.Pixels();
  };
  const std::vector<DWORD> nines = draw(9999999);
  EXPECT_EQ(draw(123456789), nines);
  EXPECT_NE(draw(1234567), nines);
}

// Any process can write garbage into the shared record: the text drawn is
// what the buffer holds, never a length snprintf only wished for.
TEST_F(Overlay, RatesOutsideSevenDigitsDrawClampedText) {
  struct Case {
    int32_t rate;
    const char* counter;
    const char* rateLine;
  };
  const Case cases[] = {
      {INT_MIN, "0", "New FPS: 0"},
      {-1, "0", "New FPS: 0"},
      {0, "0", "New FPS: 0"},
      {10000000, "9999999", "New FPS: 9999999"},
      {INT_MAX, "9999999", "New FPS: 9999999"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rate);
    DibContext canvas;
    PacingState fresh(kDefaultFrameRate);
    fresh.measuredFps = c.rate;
    fresh.targetFps = c.rate;
    fresh.clockMs = 400;  // window open, rate line due
    fresh.rateChangedAtMs = 0;
    drawnLines.clear();
    fresh.UpdateOverlay(canvas.dc());
    ASSERT_EQ(drawnLines.size(), 2u);
    EXPECT_EQ(drawnLines[0].text, c.counter);
    EXPECT_EQ(drawnLines[0].x, 0);
    EXPECT_EQ(drawnLines[0].y, 0);
    EXPECT_EQ(drawnLines[1].text, c.rateLine);
    EXPECT_EQ(drawnLines[1].y, 50);
  }
}

TEST_F(Overlay, FontIsCreatedOnceAndKept) {
  state.UpdateOverlay(dib.dc());
  HFONT font = state.ProcessFont();
  ASSERT_NE(font, nullptr);
  EXPECT_EQ(GetObjectType(font), static_cast<DWORD>(OBJ_FONT));
  LOGFONTW description{};
  ASSERT_NE(GetObjectW(font, sizeof description, &description), 0);
  EXPECT_EQ(description.lfHeight, -48);
  EXPECT_EQ(description.lfWeight, FW_HEAVY);
  EXPECT_STREQ(description.lfFaceName, L"Verdana");
  state.UpdateOverlay(dib.dc());
  EXPECT_EQ(state.ProcessFont(), font);
}

// Hidden counter, rate line over: nothing is drawn, and not even the font
// is made; the first line due makes it.
TEST_F(Overlay, NothingToDrawTouchesNoGdi) {
  state.showFps = 0;
  state.clockMs = 5000;
  state.windowStartMs = 4500;
  state.rateChangedAtMs = 0;
  for (int i = 0; i < 3; ++i) state.UpdateOverlay(dib.dc());
  EXPECT_TRUE(drawnLines.empty());
  EXPECT_EQ(state.ProcessFont(), nullptr);
  EXPECT_EQ(dib.Green(0, DibContext::kHeight), 0);
  EXPECT_EQ(state.framesInWindow, 3);  // counting goes on

  state.rateChangedAtMs = 5000;
  state.UpdateOverlay(dib.dc());
  EXPECT_EQ(drawnLines.size(), 1u);
  EXPECT_NE(state.ProcessFont(), nullptr);
}

LRESULT CALLBACK PlainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcW(window, message, wParam, lParam);
}

HWND MakeOwnWindow() {
  WNDCLASSW windowClass{};
  windowClass.lpfnWndProc = PlainWindowProc;
  windowClass.hInstance = GetModuleHandleW(nullptr);
  windowClass.lpszClassName = L"OverlayTestWindow";
  RegisterClassW(&windowClass);
  return CreateWindowExW(0, L"OverlayTestWindow", L"own", WS_POPUP, 0, 0, 200, 120, nullptr, nullptr,
                         GetModuleHandleW(nullptr), nullptr);
}

// Windows of this process, and one of another (the desktop's), for the
// own-window rule.
class OverlayWindows : public Overlay {
 protected:
  void SetUp() override {
    Overlay::SetUp();
    foreign = GetDesktopWindow();
    DWORD foreignProcess = 0;
    GetWindowThreadProcessId(foreign, &foreignProcess);
    if (foreignProcess == GetCurrentProcessId()) GTEST_SKIP() << "no window of another process at hand";
    own = MakeOwnWindow();
    other = MakeOwnWindow();
    ASSERT_NE(own, nullptr);
    ASSERT_NE(other, nullptr);
    lookups = 0;
    lookedUp.clear();
    presentWindows.Clear();
  }
  void TearDown() override {
    if (own) DestroyWindow(own);
    if (other) DestroyWindow(other);
    presentWindows.Clear();
    Overlay::TearDown();
  }

  // What a device would answer: the window its target points to.
  static HWND TargetWindow(void* target) {
    ++lookups;
    lookedUp.push_back(target);
    return *static_cast<HWND*>(target);
  }

  static int lookups;
  static std::vector<void*> lookedUp;
  HWND foreign = nullptr;
  HWND own = nullptr;
  HWND other = nullptr;
};
int OverlayWindows::lookups = 0;
std::vector<void*> OverlayWindows::lookedUp;

// The window comes from the present: the given one when there is one, else
// the target's; each (target, given) pair is looked up once, and a window
// of another process is never handed out.
TEST_F(OverlayWindows, PresentWindowsLooksUpEachTargetOnce) {
  PresentWindows windows;
  HWND deviceA = own, deviceB = other, deviceForeign = foreign;
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    EXPECT_EQ(windows.Find(&deviceA, nullptr, TargetWindow), own);
    EXPECT_EQ(windows.Find(&deviceB, nullptr, TargetWindow), other);
    EXPECT_EQ(windows.Find(&deviceA, other, TargetWindow), other);  // a destination override
    EXPECT_EQ(windows.Find(&deviceA, foreign, TargetWindow), nullptr);
    EXPECT_EQ(windows.Find(&deviceForeign, nullptr, TargetWindow), nullptr);
    EXPECT_EQ(windows.Find(&deviceA, nullptr, nullptr), own);  // kept: no lookup needed
  }
  EXPECT_EQ(lookups, 3);  // deviceA, deviceB, deviceForeign, each once
  EXPECT_EQ(windows.Find(nullptr, nullptr, nullptr), nullptr);
}

TEST_F(OverlayWindows, PresentWindowsForgetsAndIsTold) {
  PresentWindows windows;
  HWND device = own;
  EXPECT_EQ(windows.Find(&device, nullptr, TargetWindow), own);
  // A window that went away: its targets are asked again.
  windows.ForgetWindow(own);
  EXPECT_EQ(windows.Find(&device, nullptr, TargetWindow), own);
  EXPECT_EQ(lookups, 2);
  // What a creation call was told replaces what was kept.
  windows.Remember(&device, other);
  EXPECT_EQ(windows.Find(&device, nullptr, TargetWindow), other);
  windows.Remember(&device, foreign);
  EXPECT_EQ(windows.Find(&device, nullptr, TargetWindow), nullptr);
  EXPECT_EQ(lookups, 2);
  // More targets than entries: the oldest is looked up again, nothing is wrong.
  std::vector<HWND> devices(PresentWindows::kEntries + 1, other);
  for (HWND& d : devices) EXPECT_EQ(windows.Find(&d, nullptr, TargetWindow), other);
  lookedUp.clear();
  for (HWND& d : devices) EXPECT_EQ(windows.Find(&d, nullptr, TargetWindow), other);
  EXPECT_FALSE(lookedUp.empty());
}

// The step draws on the window the frame went to, whatever the shared record
// holds and whichever window is in front, and records it for the readers.
TEST_F(OverlayWindows, DrawsOnThePresentedWindowOnly) {
  state.clockMs = 400;  // both lines due
  state.rateChangedAtMs = 0;
  state.overlayWindow = foreign;  // written by another process
  state.UpdateOverlay(own);
  EXPECT_EQ(drawnLines.size(), 2u);
  EXPECT_EQ(state.overlayWindow, own);
  drawnLines.clear();
  state.UpdateOverlay(other);
  EXPECT_EQ(drawnLines.size(), 2u);
  EXPECT_EQ(state.overlayWindow, other);

  // No window known: counted, nothing drawn.
  drawnLines.clear();
  state.UpdateOverlay(HWND{});
  EXPECT_TRUE(drawnLines.empty());
  EXPECT_EQ(state.framesInWindow, 3);
}

// A window that no longer gives a context is reported gone (the hook
// library then drops it from its table, so that its target is asked again on
// its next frame); a live one, none, or text already in the frame never is.
TEST_F(OverlayWindows, GoneWindowIsReported) {
  state.clockMs = 400;  // both lines due
  state.rateChangedAtMs = 0;
  EXPECT_FALSE(state.UpdateOverlay(own));
  EXPECT_FALSE(state.UpdateOverlay(HWND{}));
  DestroyWindow(own);
  drawnLines.clear();
  EXPECT_TRUE(state.UpdateOverlay(own));
  EXPECT_TRUE(drawnLines.empty());
  EXPECT_FALSE(state.UpdateOverlay(own, true));
  own = nullptr;
}

// The window's own pixels, through the HWND step's GetDC and ReleaseDC: the
// lines land on the window's client area, its context comes back as it was
// (a CS_OWNDC window keeps one context for good, so whatever the step left
// selected would stay), and text already in the frame leaves the window as
// it is but names it in the record.
TEST_F(OverlayWindows, DrawsOnTheWindowsPixelsAndHandsItsContextBack) {
  for (const UINT classStyle : {UINT{0}, UINT{CS_OWNDC}}) {
    SCOPED_TRACE(classStyle);
    // Away from the screen's corner: a draw on the screen's context would miss it.
    WNDCLASSW windowClass{};
    windowClass.style = classStyle;
    windowClass.lpfnWndProc = PlainWindowProc;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = classStyle ? L"OverlayOwnDcWindow" : L"OverlayCommonDcWindow";
    RegisterClassW(&windowClass);
    HWND window =
        CreateWindowExW(WS_EX_NOACTIVATE, windowClass.lpszClassName, L"shown", WS_POPUP | WS_VISIBLE, 240, 200,
                        DibContext::kWidth, DibContext::kHeight, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(window, nullptr);
    HDC before = GetDC(window);
    const HGDIOBJ fontBefore = GetCurrentObject(before, OBJ_FONT);
    const COLORREF colourBefore = GetTextColor(before);
    const int modeBefore = GetBkMode(before);
    ReleaseDC(window, before);
    auto shownGreen = [&] {
      HDC windowDc = GetDC(window);
      BitBlt(dib.dc(), 0, 0, DibContext::kWidth, DibContext::kHeight, windowDc, 0, 0, SRCCOPY);
      ReleaseDC(window, windowDc);
      return dib.CounterGreen() + dib.RateGreen();
    };
    auto blacken = [&] {
      HDC windowDc = GetDC(window);
      RECT client{0, 0, DibContext::kWidth, DibContext::kHeight};
      FillRect(windowDc, &client, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
      ReleaseDC(window, windowDc);
    };

    state.clockMs = 400;  // both lines due
    state.rateChangedAtMs = 0;
    state.overlayWindow = foreign;
    blacken();
    EXPECT_FALSE(state.UpdateOverlay(window));
    EXPECT_GT(shownGreen(), 200) << "nothing on the window";
    EXPECT_EQ(state.overlayWindow, window);
    HDC after = GetDC(window);
    EXPECT_EQ(GetCurrentObject(after, OBJ_FONT), fontBefore);
    EXPECT_EQ(GetTextColor(after), colourBefore);
    EXPECT_EQ(GetBkMode(after), modeBefore);
    ReleaseDC(window, after);

    state.overlayWindow = foreign;
    blacken();
    drawnLines.clear();
    EXPECT_FALSE(state.UpdateOverlay(window, true));
    EXPECT_EQ(shownGreen(), 0) << "drawn again over text already in the frame";
    EXPECT_TRUE(drawnLines.empty());
    EXPECT_EQ(state.overlayWindow, window);
    DestroyWindow(window);
  }
}

}  // namespace
