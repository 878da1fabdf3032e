// Vulkan: the window of the presented swap chain, found through its record.
// Swap chains the frame text cannot draw into show the counter by GDI on
// their window; drawable ones carry it in the presented image, and GDI
// draws on no window at all.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "chain_harness.h"
#include "vk_game.h"
#include "window_scene.h"

namespace {

struct VkWindowCase {
  const char* name;
  bool drawable;
};
void PrintTo(const VkWindowCase& c, std::ostream* out) { *out << c.name; }

class PresentWindowVk : public ::testing::TestWithParam<VkWindowCase> {};

TEST_P(PresentWindowVk, EachFrameOnItsOwnWindow) {
  const bool drawable = GetParam().drawable;
  ForegroundHolder holder;
  ASSERT_TRUE(holder.ok()) << "no window of another process in front";
  const std::vector<HWND> windows = {MakeSceneWindow(0), MakeSceneWindow(1)};
  GameFolder folder(hook_libraries::kVK);
  ASSERT_TRUE(folder.ok());
  HookLibrary hook(folder.HookPath());
  ASSERT_TRUE(hook.ok());
  hook.Command(CMD_PACING_OFF);
  TurnResult result;
  int inImage = 0, presented = 0, onRecord = 0;
  {
    VkGame game;
    ASSERT_TRUE(game.ok()) << "no Vulkan device";
    for (int w = 0; w < 2; ++w) ASSERT_TRUE(game.MakeChain(w, windows[w], kSceneWidth, kSceneHeight, drawable));
    auto present = [&](int window) {
      if (!game.Frame({window})) return false;
      ++presented;
      inImage += PictureGreen(game.shown[window], kSceneWidth, kSceneHeight) > 200;
      // Drawn in the image or by GDI, the record names the window it is on.
      onRecord += hook.record()->overlayWindow == windows[window];
      return true;
    };
    result = PresentInTurn(windows, Alternating(16), present, holder, hook.record(), 4, 10);
  }
  EXPECT_EQ(result.failedPresents, 0);
  EXPECT_EQ(result.holderNotInFront, 0) << "the test's windows took the foreground";
  EXPECT_EQ(result.counterOnPresented, drawable ? 0 : result.frames) << "the GDI counter";
  EXPECT_EQ(result.counterElsewhere, 0);
  EXPECT_EQ(inImage, drawable ? presented : 0) << "the counter in the presented image";
  EXPECT_EQ(onRecord, presented) << "the record's window";
  for (HWND window : windows) DestroyWindow(window);
}

INSTANTIATE_TEST_SUITE_P(Chains, PresentWindowVk,
                         ::testing::Values(VkWindowCase{"GdiOnTheWindow", false}, VkWindowCase{"InTheImage", true}),
                         [](const ::testing::TestParamInfo<VkWindowCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
