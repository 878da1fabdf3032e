// The counter drawn into the Vulkan image being presented, in the test's own
// process: each presented image is read back after its present. The text is
// in the top left box and nowhere else while shown, absent while hidden, on
// every swap chain of one present, at any swap-chain size, on a swap chain
// made again; a swap chain the frame text cannot draw into gets the counter
// by GDI on its window instead.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "chain_harness.h"
#include "counter_api.h"
#include "vk_game.h"

namespace {

constexpr uint32_t kWidth = 640, kHeight = 480;
// Wider and taller than the counter and the rate line at their places.
constexpr uint32_t kBoxWidth = 480, kBoxHeight = 130;

LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcW(window, message, wParam, lParam);
}

// Borderless, never activated: the client area is kWidth x kHeight.
HWND MakeWindow(int index) {
  WNDCLASSW windowClass{};
  windowClass.lpfnWndProc = WindowProc;
  windowClass.hInstance = GetModuleHandleW(nullptr);
  windowClass.lpszClassName = L"VkFrameTextWindow";
  RegisterClassW(&windowClass);
  return CreateWindowExW(WS_EX_NOACTIVATE, L"VkFrameTextWindow", L"frame text", WS_POPUP | WS_VISIBLE,
                         index * (kWidth + 20), 0, kWidth, kHeight, nullptr, nullptr, GetModuleHandleW(nullptr),
                         nullptr);
}

void Blacken(HWND window) {
  HDC dc = GetDC(window);
  RECT client{0, 0, static_cast<LONG>(kWidth), static_cast<LONG>(kHeight)};
  FillRect(dc, &client, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
  ReleaseDC(window, dc);
}

// Green pixels of the box on the window's GDI surface (what the GDI
// fallback draws on; wine shows Vulkan's images apart from it).
int GdiGreen(HWND window) {
  HDC windowDc = GetDC(window);
  HDC memory = CreateCompatibleDC(windowDc);
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = kBoxWidth;
  info.bmiHeader.biHeight = -static_cast<LONG>(kBoxHeight);
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  void* bits = nullptr;
  HBITMAP dib = CreateDIBSection(memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ previous = SelectObject(memory, dib);
  BitBlt(memory, 0, 0, kBoxWidth, kBoxHeight, windowDc, 0, 0, SRCCOPY);
  GdiFlush();
  int green = 0;
  const uint32_t* pixels = static_cast<const uint32_t*>(bits);
  for (uint32_t i = 0; i < kBoxWidth * kBoxHeight; ++i) {
    const uint32_t b = pixels[i] & 0xff, g = pixels[i] >> 8 & 0xff, r = pixels[i] >> 16 & 0xff;
    green += g > 200 && r < 80 && b < 80;
  }
  SelectObject(memory, previous);
  DeleteObject(dib);
  DeleteDC(memory);
  ReleaseDC(window, windowDc);
  return green;
}

struct DrawCase {
  const char* name;
  bool hidden = false;      // counter off and the rate line's time over
  bool drawable = true;     // colour-attachment use: what the frame text draws through
  uint32_t width = kWidth;  // the swap chain's width after its first frame (the window stays)
  int madeAgain = 0;        // swap chains destroyed and made anew after the first frame
  bool twoInOne = false;    // a second window's swap chain in the same present
  bool secondDrawable = true;
};
void PrintTo(const DrawCase& c, std::ostream* out) { *out << c.name; }

class VkFrameText : public ::testing::TestWithParam<DrawCase> {};

TEST_P(VkFrameText, PresentedImagesCarryTheCounterOnlyWhereTheyShould) {
  const DrawCase& c = GetParam();
  HWND windows[VkGame::kChains] = {MakeWindow(0), MakeWindow(1)};
  ASSERT_NE(windows[0], nullptr);
  ASSERT_NE(windows[1], nullptr);
  GameFolder folder(hook_libraries::kVK);
  ASSERT_TRUE(folder.ok());
  HookLibrary hook(folder.HookPath());
  ASSERT_TRUE(hook.ok());
  hook.Command(CMD_PACING_OFF);
  hook.Command(CMD_DISPLAY_ON);
  {
    VkGame game;
    ASSERT_TRUE(game.ok()) << "no Vulkan device";
    ASSERT_TRUE(game.MakeChain(0, windows[0], kWidth, kHeight, c.drawable));
    ASSERT_TRUE(game.Frame({0}));
    if (c.width != kWidth) {
      ASSERT_TRUE(game.MakeChain(0, windows[0], c.width, kHeight, c.drawable, true));
    }
    for (int again = 0; again < c.madeAgain; ++again) {
      game.DestroyChain(0);
      ASSERT_TRUE(game.MakeChain(0, windows[0], c.width, kHeight, c.drawable));
      ASSERT_TRUE(game.Frame({0}));
    }
    std::vector<int> chains = {0};
    if (c.twoInOne) {
      ASSERT_TRUE(game.MakeChain(1, windows[1], kWidth, kHeight, c.secondDrawable));
      chains.push_back(1);
    }
    if (c.hidden) {
      hook.Command(CMD_DISPLAY_OFF);
      hook.record()->rateChangedAtMs = hook.record()->clockMs - 2 * kRateLineMs;
    }

    const bool shown = !c.hidden;
    for (int frame = 0; frame < 3; ++frame) {
      SCOPED_TRACE(frame);
      for (HWND window : windows) Blacken(window);
      hook.record()->overlayWindow = nullptr;
      ASSERT_TRUE(game.Frame(chains));
      for (int chain : chains) {
        SCOPED_TRACE(chain);
        const VkPicture& picture = game.shown[chain];
        ASSERT_EQ(picture.pixels.size(), size_t{chain ? kWidth : c.width} * kHeight);
        // The text is stretched with the image: the window did not grow.
        const uint32_t boxWidth = kBoxWidth * picture.width / kWidth;
        if (shown && (chain ? c.secondDrawable : c.drawable)) {
          EXPECT_GT(PictureGreen(picture, boxWidth, kBoxHeight), 200) << "no counter in the presented image";
          EXPECT_EQ(ChangedOutside(picture, boxWidth, kBoxHeight), 0) << "the image changed outside the counter's box";
        } else {
          EXPECT_EQ(ChangedOutside(picture, 0, 0), 0) << "the image changed";
        }
      }
      // GDI draws only on the first window (the present's), only when its
      // image cannot carry the counter, whatever became of the second.
      EXPECT_EQ(GdiGreen(windows[0]) > 50, shown && !c.drawable) << "the GDI counter";
      EXPECT_EQ(GdiGreen(windows[1]), 0);
      EXPECT_EQ(hook.record()->overlayWindow, shown ? windows[0] : nullptr) << "the record's window";
    }
  }
  for (HWND window : windows) DestroyWindow(window);
}

INSTANTIATE_TEST_SUITE_P(Chains, VkFrameText,
                         ::testing::Values(DrawCase{"Shown"}, DrawCase{"Hidden", true},
                                           DrawCase{"Resized", false, true, kWidth * 2},
                                           DrawCase{"MadeAgain", false, true, kWidth, 3},
                                           DrawCase{"TwoInOnePresent", false, true, kWidth, 0, true},
                                           DrawCase{"NotDrawableFallsBackToGdi", false, false},
                                           DrawCase{"NotDrawableFirstInOnePresent", false, false, kWidth, 0, true},
                                           DrawCase{"NotDrawableHidden", true, false}),
                         [](const ::testing::TestParamInfo<DrawCase>& info) { return std::string(info.param.name); });

}  // namespace
