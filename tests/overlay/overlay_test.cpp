#include <float.h>

#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <string>
#include <vector>

#include "overlay_api.h"
#include "pacing_state.h"

namespace {

constexpr SHORT kDown = static_cast<SHORT>(0x8000);
constexpr SHORT kUp = 0;
constexpr SHORT kPressedSinceLastRead = 1;  // up now, but went down since the last read

std::array<SHORT, 256> keyStates{};
int keyReads = 0;
HWND fakeForeground = nullptr;
int foregroundReads = 0;

SHORT WINAPI FakeKeyState(int key) {
  ++keyReads;
  return keyStates[static_cast<size_t>(key) & 0xFF];
}
HWND WINAPI FakeForeground() {
  ++foregroundReads;
  return fakeForeground;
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
    saved_ = overlayApi;
    overlayApi = {FakeKeyState, FakeForeground, RecordingTextOut};
    drawnLines.clear();
    keyStates.fill(kUp);
    keyReads = 0;
    fakeForeground = nullptr;
    foregroundReads = 0;
  }
  void TearDown() override { overlayApi = saved_; }

  // One frame with the given keys down and everything else up.
  void Frame(std::initializer_list<uint32_t> down, HDC dc) {
    keyStates.fill(kUp);
    for (uint32_t key : down) keyStates[key] = kDown;
    state.UpdateOverlay(dc);
  }

  PacingState state{kInitialFps};
  DibContext dib;
  OverlayApi saved_{};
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
      {"pressed since last read", {kDown, kPressedSinceLastRead, kDown, kUp, kDown},
       {true, false, false, false, true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    PacingState fresh(kInitialFps);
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
    PacingState fresh(kInitialFps);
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
    EXPECT_EQ(_controlfp(0, 0) & _MCW_PC, precision);  // handed back as found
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
  EXPECT_EQ(foregroundReads, 0);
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
    PacingState fresh(kInitialFps);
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
    PacingState fresh(kInitialFps);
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
    PacingState fresh(kInitialFps);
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

LRESULT CALLBACK PlainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcW(window, message, wParam, lParam);
}

// A window of this process, and one of another (the desktop's), for the
// overlay's own-window rule.
class OverlayWindows : public Overlay {
 protected:
  void SetUp() override {
    Overlay::SetUp();
    foreign = GetDesktopWindow();
    DWORD foreignProcess = 0;
    GetWindowThreadProcessId(foreign, &foreignProcess);
    if (foreignProcess == GetCurrentProcessId()) GTEST_SKIP() << "no window of another process at hand";
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = PlainWindowProc;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = L"OverlayTestWindow";
    RegisterClassW(&windowClass);
    own = CreateWindowExW(0, L"OverlayTestWindow", L"own", WS_POPUP, 0, 0, 200, 120, nullptr, nullptr,
                          GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(own, nullptr);
  }
  void TearDown() override {
    if (own) DestroyWindow(own);
    Overlay::TearDown();
  }
  HWND foreign = nullptr;
  HWND own = nullptr;
};

// Only a window of the game's own process is recorded: another program in
// front is skipped and the lookup is tried again on the next frame.
TEST_F(OverlayWindows, RecordsOnlyAnOwnForegroundWindow) {
  fakeForeground = nullptr;
  state.UpdateOverlay(nullptr);
  EXPECT_EQ(state.overlayWindow, nullptr);
  fakeForeground = foreign;
  state.UpdateOverlay(nullptr);
  EXPECT_EQ(state.overlayWindow, nullptr);
  EXPECT_EQ(foregroundReads, 2);
  EXPECT_EQ(state.framesInWindow, 2);  // counting went on without a window

  fakeForeground = own;
  state.UpdateOverlay(nullptr);
  EXPECT_EQ(state.overlayWindow, own);
  // Kept from then on, whatever comes to the front.
  fakeForeground = foreign;
  state.UpdateOverlay(nullptr);
  EXPECT_EQ(state.overlayWindow, own);
  EXPECT_EQ(foregroundReads, 3);
}

// A window of another process in the record (a second game, or any program
// that loads the library) is never drawn on; the game finds its own again.
TEST_F(OverlayWindows, ForeignRecordedWindowIsNeverDrawnOn) {
  state.clockMs = 400;  // both lines due

  state.overlayWindow = foreign;
  fakeForeground = foreign;
  state.UpdateOverlay(nullptr);
  EXPECT_TRUE(drawnLines.empty());
  EXPECT_EQ(state.overlayWindow, foreign);  // left for its owner

  fakeForeground = own;
  state.UpdateOverlay(nullptr);
  EXPECT_EQ(state.overlayWindow, own);
  EXPECT_EQ(drawnLines.size(), 2u);

  // A window that went away is looked for again too.
  DestroyWindow(own);
  own = nullptr;
  drawnLines.clear();
  fakeForeground = nullptr;
  state.UpdateOverlay(nullptr);
  EXPECT_TRUE(drawnLines.empty());
}

}  // namespace
