// The counter drawn into the frame by the Direct3D 8 and 9 libraries, seen
// from a game of the test's own: the screen shows the text over the game's
// frame, while its back buffer (kept by a copy swap, read back after the
// present) holds the game's pixels alone; every state the game set reads
// back as it was, Reset works with the counter up, and the game's last
// Release still destroys the device.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "chain_harness.h"
#include "d3d_frame_game.h"
#include "hook_probe.h"

namespace {

const D3DFrameGame* const kGames[] = {&kD3D9FrameGame, &kD3D8FrameGame};

// The counter's and the rate line's cells lie inside this box at the top left.
constexpr int kBoxWidth = 360, kBoxHeight = 110, kRateLineTop = 50;
constexpr uint32_t kSceneColour = 0x20305A;

bool IsGreen(uint32_t pixel) {
  return ((pixel >> 8) & 0xFF) >= 160 && ((pixel >> 16) & 0xFF) <= 96 && (pixel & 0xFF) <= 96;
}

struct Image {
  int width = 0, height = 0;
  std::vector<uint32_t> pixels;
  int Green(int top, int bottom) const {
    int green = 0;
    for (int y = top; y < bottom && y < height; ++y) {
      for (int x = 0; x < kBoxWidth && x < width; ++x) green += IsGreen(pixels[y * width + x]);
    }
    return green;
  }
  // Pixels (outside the box, or anywhere) that are not the scene's colour.
  int Changed(bool outsideBoxOnly) const {
    int changed = 0;
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        if ((!outsideBoxOnly || x >= kBoxWidth || y >= kBoxHeight) && pixels[y * width + x] != kSceneColour) {
          ++changed;
        }
      }
    }
    return changed;
  }
};

// A frame: what the screen showed after its present, and the game's back
// buffer read back after it.
struct Frame {
  bool read = false;
  Image shown, back;
  int Green(int top, int bottom) const { return shown.Green(top, bottom); }
  int ChangedOutsideBox() const { return shown.Changed(true); }
  // The game's own back buffer: the scene and nothing of ours.
  int BackBufferChanged() const { return back.Changed(false); }
};

// The screen over window once a present has reached it: with the counter
// when text is due (waiting up to two seconds for it), at once otherwise.
Image Shown(HWND window, bool textDue) {
  Image image;
  for (int attempt = 0; attempt < 100; ++attempt) {
    image.pixels = ScreenPixels(window, &image.width, &image.height);
    if (!textDue || image.Green(0, kRateLineTop) > 50) break;
    Sleep(20);
  }
  return image;
}

ULONG References(void* object) {
  static_cast<IUnknown*>(object)->AddRef();
  return static_cast<IUnknown*>(object)->Release();
}

class FrameText : public ::testing::TestWithParam<const D3DFrameGame*> {
 protected:
  void SetUp() override {
    const D3DRenderer& r = *GetParam()->renderer;
    folder_ = std::make_unique<GameFolder>(r.library);
    ASSERT_TRUE(folder_->ok());
    hook_ = std::make_unique<HookLibrary>(folder_->HookPath());
    ASSERT_TRUE(hook_->ok());
    // No sleep, and the clock stands still past the start-up rate line.
    hook_->Command(CMD_PACING_OFF);
    hook_->record()->clockMs = 5000;
    hook_->Command(CMD_DISPLAY_ON);
    api_ = LoadLibraryW(r.module);
    ASSERT_NE(api_, nullptr);
    window_ = CreateTestWindow(L"FrameTextTestWindow");
    ASSERT_NE(window_, nullptr);
    object_ = r.createObject(reinterpret_cast<void*>(GetProcAddress(api_, r.createExport)));
    ASSERT_NE(object_, nullptr);
    objectReferences_ = References(object_);
    device_ = GetParam()->createDevice(object_, window_);
    ASSERT_NE(device_, nullptr);
  }
  void TearDown() override {
    if (device_) ReleaseObject(device_);
    if (object_) ReleaseObject(object_);
    if (window_) DestroyWindow(window_);
    if (api_) FreeLibrary(api_);
  }

  // One frame of the scene's colour, with state (when given) set after the
  // clear, presented and read back.
  Frame Present(void* state = nullptr, HRESULT* result = nullptr, bool textDue = true) {
    GetParam()->clear(device_, kSceneColour);
    if (state) GetParam()->setState(state);
    const HRESULT presented = GetParam()->renderer->present(device_);
    if (result) *result = presented;
    Frame frame;
    frame.shown = Shown(window_, textDue);
    frame.read = GetParam()->readBackBuffer(device_, &frame.back.pixels, &frame.back.width, &frame.back.height);
    return frame;
  }

  std::unique_ptr<GameFolder> folder_;
  std::unique_ptr<HookLibrary> hook_;
  HMODULE api_ = nullptr;
  HWND window_ = nullptr;
  void* object_ = nullptr;
  ULONG objectReferences_ = 0;
  void* device_ = nullptr;
};

TEST_P(FrameText, LinesInTheFrameAndTheGamesPixelsElsewhere) {
  hook_->record()->rateChangedAtMs = hook_->record()->clockMs;  // the rate line is due too
  Present();
  const Frame shown = Present();
  ASSERT_TRUE(shown.read);
  EXPECT_GT(shown.Green(0, kRateLineTop), 50) << "no counter in the frame";
  EXPECT_GT(shown.Green(kRateLineTop, kBoxHeight), 100) << "no rate line in the frame";
  EXPECT_EQ(shown.ChangedOutsideBox(), 0);
  EXPECT_EQ(shown.BackBufferChanged(), 0) << "our text left in the game's back buffer";

  hook_->record()->rateChangedAtMs = -10000;
  hook_->Command(CMD_DISPLAY_OFF);
  const Frame hidden = Present(nullptr, nullptr, false);
  ASSERT_TRUE(hidden.read);
  EXPECT_EQ(hidden.BackBufferChanged(), 0);
}

// A game that keeps its image (a copy swap) and draws only part of each
// frame, here nothing over the counter's box: what it reads back after any
// number of presents is its own picture, while each frame shows the text.
TEST_P(FrameText, GameThatKeepsItsImageNeverReadsTheText) {
  GetParam()->clear(device_, kSceneColour);
  for (int frame = 0; frame < 5; ++frame) {
    SCOPED_TRACE("frame " + std::to_string(frame));
    ASSERT_EQ(GetParam()->renderer->present(device_), S_OK);
    Frame after;
    after.shown = Shown(window_, true);
    ASSERT_TRUE(GetParam()->readBackBuffer(device_, &after.back.pixels, &after.back.width, &after.back.height));
    EXPECT_GT(after.Green(0, kRateLineTop), 50) << "no counter on the screen";
    EXPECT_EQ(after.back.Green(0, kBoxHeight), 0) << "the counter read back from the game's own image";
    EXPECT_EQ(after.BackBufferChanged(), 0);
  }
}

// A game that leaves its own targets, textures, stream and states set at its
// present, different every frame (viewport and blending included): each
// reads back as set, with no reference left behind, and the text still
// lands in the back buffer.
// The same frame shown through the device's implicit swap chain: the
// chain's back buffer is the device's, the screen shows the lines, and the
// game's back buffer keeps only its own pixels.
TEST_P(FrameText, ImplicitSwapChainPresentCarriesTheLines) {
  if (!GetParam()->presentChain) GTEST_SKIP() << "no way to the implicit swap chain";
  for (int n = 0; n < 2; ++n) {
    SCOPED_TRACE("frame " + std::to_string(n));
    GetParam()->clear(device_, kSceneColour);
    ASSERT_EQ(GetParam()->presentChain(device_), S_OK);
    Frame frame;
    frame.shown = Shown(window_, true);
    frame.read = GetParam()->readBackBuffer(device_, &frame.back.pixels, &frame.back.width, &frame.back.height);
    ASSERT_TRUE(frame.read);
    EXPECT_GT(frame.Green(0, kRateLineTop), 50) << "no counter in the frame";
    EXPECT_EQ(frame.ChangedOutsideBox(), 0);
    EXPECT_EQ(frame.BackBufferChanged(), 0);
  }
}

// A frame shown through an additional swap chain: its own back buffer gets
// the lines, the device's render target is its own again, and a copy swap's
// buffer keeps only the game's pixels. GDI's text on the window shows on
// this screen too, so where the lines went is read from a flip chain: after
// its second present its back buffer is the first frame as shown (wine
// rotates the buffers), which nothing of ours restores.
TEST_P(FrameText, AdditionalSwapChainPresentCarriesTheLines) {
  if (!GetParam()->presentAdditional) GTEST_SKIP() << "not in this row";
  for (const bool flip : {false, true}) {
    SCOPED_TRACE(flip ? "flip" : "copy");
    Frame frame;
    bool targetsKept = false;
    ASSERT_EQ(GetParam()->presentAdditional(device_, window_, flip, kSceneColour, &frame.back.pixels, &frame.back.width,
                                            &frame.back.height, &targetsKept),
              S_OK);
    frame.read = true;
    frame.shown = Shown(window_, true);
    EXPECT_TRUE(targetsKept) << "the device's render target was not set back";
    EXPECT_GT(frame.Green(0, kRateLineTop), 50) << "no counter on the screen";
    EXPECT_EQ(frame.ChangedOutsideBox(), 0);
    if (flip) {
      EXPECT_GT(frame.back.Green(0, kRateLineTop), 50) << "no counter in the chain's own frame";
    } else {
      EXPECT_EQ(frame.BackBufferChanged(), 0) << "our text left in the chain's back buffer";
    }
  }
}

TEST_P(FrameText, GameStateReadsBackAsSetEveryFrame) {
  for (int variant = 0; variant < 6; ++variant) {
    SCOPED_TRACE("frame " + std::to_string(variant));
    void* state = GetParam()->makeState(device_, variant);
    ASSERT_NE(state, nullptr);
    HRESULT result = E_FAIL;
    const Frame frame = Present(state, &result);
    EXPECT_EQ(result, S_OK);
    EXPECT_EQ(GetParam()->compareState(state), "");
    GetParam()->freeState(state);
    ASSERT_TRUE(frame.read);
    EXPECT_GT(frame.Green(0, kRateLineTop), 50) << "no counter in the frame";
  }
}

TEST_P(FrameText, ResetWithTheCounterShown) {
  for (int reset = 0; reset < 2; ++reset) {
    SCOPED_TRACE("reset " + std::to_string(reset));
    EXPECT_GT(Present().Green(0, kRateLineTop), 50) << "no counter before Reset";
    // A default-pool resource of ours left alive would make it fail.
    ASSERT_EQ(GetParam()->reset(device_, window_), S_OK);
    // The managed atlas lives through Reset: a release our own cleanup made
    // must not be taken for the game's last.
    EXPECT_GT(References(device_), 1u) << "the atlas went with the Reset";
    const Frame after = Present();
    ASSERT_TRUE(after.read);
    EXPECT_GT(after.Green(0, kRateLineTop), 50) << "no counter after Reset";
    EXPECT_EQ(after.ChangedOutsideBox(), 0);
    EXPECT_EQ(after.BackBufferChanged(), 0);
  }
}

// Our texture holds a reference to the device: the game's last Release must
// still destroy it (and so give back the device's reference to its object).
TEST_P(FrameText, GamesLastReleaseDestroysTheDevice) {
  EXPECT_GT(Present().Green(0, kRateLineTop), 50);
  EXPECT_GT(References(object_), objectReferences_);
  EXPECT_EQ(static_cast<IUnknown*>(device_)->Release(), 0u);
  device_ = nullptr;
  EXPECT_EQ(References(object_), objectReferences_) << "the device outlived the game's last Release";
  // A new device, maybe at the same address, draws again.
  device_ = GetParam()->createDevice(object_, window_);
  ASSERT_NE(device_, nullptr);
  EXPECT_GT(Present().Green(0, kRateLineTop), 50);
}

INSTANTIATE_TEST_SUITE_P(Renderers, FrameText, ::testing::ValuesIn(kGames),
                         [](const ::testing::TestParamInfo<const D3DFrameGame*>& info) {
                           return std::string(info.param->renderer->name);
                         });

}  // namespace
