// The demo game's own arithmetic and settings, which the chain's tests and
// the game benchmark read their figures from.
#include <gtest/gtest.h>

#include <map>

#include "demo_settings.h"
#include "frame_stats.h"

namespace {

std::map<std::string, std::string> environment;
const char* Lookup(const char* name) {
  const auto it = environment.find(name);
  return it == environment.end() ? nullptr : it->second.c_str();
}

TEST(DemoGame, FrameStatsOverKnownPeriods) {
  std::vector<double> periods(100, 10.0);
  periods[37] = 60.0;  // one slow frame: the max, but not the p99 of 100
  const FrameStats stats = ComputeFrameStats(periods);
  EXPECT_EQ(stats.frames, 100);
  EXPECT_DOUBLE_EQ(stats.seconds, 1.05);
  EXPECT_DOUBLE_EQ(stats.meanMs, 10.5);
  EXPECT_NEAR(stats.fps, 95.238, 0.001);
  EXPECT_NEAR(stats.stdevMs, 5.0, 0.001);  // sample deviation: sqrt(2475 / 99)
  EXPECT_DOUBLE_EQ(stats.p99Ms, 10.0);
  EXPECT_DOUBLE_EQ(stats.maxMs, 60.0);
  EXPECT_EQ(ComputeFrameStats({}).frames, 0);
  EXPECT_DOUBLE_EQ(ComputeFrameStats({7.0}).p99Ms, 7.0);
}

TEST(DemoGame, SettingsDefaultsValuesAndBadValues) {
  environment.clear();
  DemoSettings defaults;
  std::string error;
  ASSERT_TRUE(ReadDemoSettings(Lookup, defaults, error));
  EXPECT_EQ(defaults.seconds, 10);
  EXPECT_EQ(defaults.devices, 1);
  EXPECT_EQ(defaults.exitCode, 0u);

  environment = {{"PACEMARK_DEMO_SECONDS", "2.5"},    {"PACEMARK_DEMO_WORK_MS", "1.25"},
                 {"PACEMARK_DEMO_EXIT_CODE", "9001"}, {"PACEMARK_DEMO_DEVICES", "2"},
                 {"PACEMARK_DEMO_COUNT_PIXELS", "1"}, {"PACEMARK_DEMO_REPORT", "r.txt"}};
  DemoSettings given;
  ASSERT_TRUE(ReadDemoSettings(Lookup, given, error));
  EXPECT_EQ(given.seconds, 2.5);
  EXPECT_EQ(given.workMs, 1.25);
  EXPECT_EQ(given.exitCode, 9001u);
  EXPECT_EQ(given.devices, 2);
  EXPECT_TRUE(given.countPixels);
  EXPECT_EQ(given.reportPath, "r.txt");

  environment = {
      {"PACEMARK_DEMO_RENDERER", "VK"}, {"PACEMARK_DEMO_VK_PATH", "export"}, {"PACEMARK_DEMO_VK_JOINT_PRESENT", "1"}};
  DemoSettings vulkan;
  ASSERT_TRUE(ReadDemoSettings(Lookup, vulkan, error));
  EXPECT_EQ(vulkan.renderer, DemoRenderer::kVK);
  EXPECT_EQ(vulkan.vkPath, VkPath::kExport);
  EXPECT_TRUE(vulkan.vkJointPresent);
  EXPECT_EQ(defaults.vkPath, VkPath::kDevice);

  environment = {{"PACEMARK_DEMO_EXIT_CODE", "-1"}};
  ASSERT_TRUE(ReadDemoSettings(Lookup, given, error));
  EXPECT_EQ(given.exitCode, 0xFFFFFFFFu);

  const std::pair<const char*, const char*> bad[] = {
      {"PACEMARK_DEMO_SECONDS", "ten"},
      {"PACEMARK_DEMO_SECONDS", "-1"},
      {"PACEMARK_DEMO_WORK_MS", "3ms"},
      {"PACEMARK_DEMO_DEVICES", "3"},
      {"PACEMARK_DEMO_DEVICES", ""},
      {"PACEMARK_DEMO_EXIT_CODE", "4294967296"},
      {"PACEMARK_DEMO_COUNT_PIXELS", "yes"},
      {"PACEMARK_DEMO_CREATE_TWICE", "2"},
      {"PACEMARK_DEMO_RENDERER", "d3d9"},
      {"PACEMARK_DEMO_RENDERER", "D3D13"},
      {"PACEMARK_DEMO_RENDERER", ""},
      {"PACEMARK_DEMO_RENDERER", "vk"},
      {"PACEMARK_DEMO_VK_PATH", "Device"},
      {"PACEMARK_DEMO_VK_PATH", "loader"},
      {"PACEMARK_DEMO_VK_JOINT_PRESENT", "on"},
      {"PACEMARK_DEMO_GL_SWAP", "WGL"},
      {"PACEMARK_DEMO_GL_SWAP", "swap"},
      {"PACEMARK_DEMO_DXGI_PATH", "factory2"},
      {"PACEMARK_DEMO_DXGI_PATH", "chain "},
      {"PACEMARK_DEMO_RESET_AT_FRAME", "-1"},
      {"PACEMARK_DEMO_RESET_AT_FRAME", "+5"},
      {"PACEMARK_DEMO_FAIL_RESET", "2"},
      {"PACEMARK_DEMO_LEAK_AT_EXIT", "yes"},
      {"PACEMARK_DEMO_D3D_PRESENT", "swapchain"},
      {"PACEMARK_DEMO_D3D_PRESENT", "Ex"},
      {"PACEMARK_DEMO_RESIZE_AT_FRAME", "10x"},
      {"PACEMARK_DEMO_RESIZE_AT_FRAME", ""},
      {"PACEMARK_DEMO_RECREATE_AT_FRAME", "1000000001"},
      {"PACEMARK_DEMO_RECREATE_AT_FRAME", "99999999999"},
  };
  for (const auto& [name, value] : bad) {
    SCOPED_TRACE(std::string(name) + "=" + value);
    environment = {{name, value}};
    DemoSettings settings;
    error.clear();
    EXPECT_FALSE(ReadDemoSettings(Lookup, settings, error));
    EXPECT_NE(error.find(name), std::string::npos);
  }
}

// Each renderer and edge-case switch, as a hook library's test would set it.
TEST(DemoGame, RendererSettingsEachValue) {
  struct Case {
    const char* label;
    std::map<std::string, std::string> given;
    DemoRenderer renderer;
    GlSwap glSwap;
    DxgiPath dxgiPath;
    int resetAt, resizeAt, recreateAt;
  };
  const Case cases[] = {
      {"defaults", {}, DemoRenderer::kD3D9, GlSwap::kWgl, DxgiPath::kChain, kNoFrame, kNoFrame, kNoFrame},
      {"D3D9",
       {{"PACEMARK_DEMO_RENDERER", "D3D9"}},
       DemoRenderer::kD3D9,
       GlSwap::kWgl,
       DxgiPath::kChain,
       kNoFrame,
       kNoFrame,
       kNoFrame},
      {"D3D8 reset at 0",
       {{"PACEMARK_DEMO_RENDERER", "D3D8"}, {"PACEMARK_DEMO_RESET_AT_FRAME", "0"}},
       DemoRenderer::kD3D8,
       GlSwap::kWgl,
       DxgiPath::kChain,
       0,
       kNoFrame,
       kNoFrame},
      {"OGL gdi",
       {{"PACEMARK_DEMO_RENDERER", "OGL"}, {"PACEMARK_DEMO_GL_SWAP", "gdi"}},
       DemoRenderer::kOGL,
       GlSwap::kGdi,
       DxgiPath::kChain,
       kNoFrame,
       kNoFrame,
       kNoFrame},
      {"OGL layer",
       {{"PACEMARK_DEMO_RENDERER", "OGL"}, {"PACEMARK_DEMO_GL_SWAP", "layer"}},
       DemoRenderer::kOGL,
       GlSwap::kLayer,
       DxgiPath::kChain,
       kNoFrame,
       kNoFrame,
       kNoFrame},
      {"OGL wgl",
       {{"PACEMARK_DEMO_RENDERER", "OGL"}, {"PACEMARK_DEMO_GL_SWAP", "wgl"}},
       DemoRenderer::kOGL,
       GlSwap::kWgl,
       DxgiPath::kChain,
       kNoFrame,
       kNoFrame,
       kNoFrame},
      {"D3D10 factory resize at 120",
       {{"PACEMARK_DEMO_RENDERER", "D3D10"},
        {"PACEMARK_DEMO_DXGI_PATH", "factory"},
        {"PACEMARK_DEMO_RESIZE_AT_FRAME", "120"}},
       DemoRenderer::kD3D10,
       GlSwap::kWgl,
       DxgiPath::kFactory,
       kNoFrame,
       120,
       kNoFrame},
      {"D3D11 factory1 recreate at 1000000000",
       {{"PACEMARK_DEMO_RENDERER", "D3D11"},
        {"PACEMARK_DEMO_DXGI_PATH", "factory1"},
        {"PACEMARK_DEMO_RECREATE_AT_FRAME", "1000000000"}},
       DemoRenderer::kD3D11,
       GlSwap::kWgl,
       DxgiPath::kFactory1,
       kNoFrame,
       kNoFrame,
       1000000000},
      {"D3D11 hwnd",
       {{"PACEMARK_DEMO_RENDERER", "D3D11"}, {"PACEMARK_DEMO_DXGI_PATH", "hwnd"}},
       DemoRenderer::kD3D11,
       GlSwap::kWgl,
       DxgiPath::kHwnd,
       kNoFrame,
       kNoFrame,
       kNoFrame},
      // Another API's switches are read and checked, and the renderer leaves them alone.
      {"D3D9 with DXGI chain",
       {{"PACEMARK_DEMO_DXGI_PATH", "chain"}},
       DemoRenderer::kD3D9,
       GlSwap::kWgl,
       DxgiPath::kChain,
       kNoFrame,
       kNoFrame,
       kNoFrame},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    environment = c.given;
    DemoSettings settings;
    std::string error;
    ASSERT_TRUE(ReadDemoSettings(Lookup, settings, error)) << error;
    EXPECT_EQ(settings.renderer, c.renderer);
    EXPECT_EQ(settings.glSwap, c.glSwap);
    EXPECT_EQ(settings.dxgiPath, c.dxgiPath);
    EXPECT_EQ(settings.resetAtFrame, c.resetAt);
    EXPECT_EQ(settings.resizeAtFrame, c.resizeAt);
    EXPECT_EQ(settings.recreateAtFrame, c.recreateAt);
  }
}

// The report's renderer= and hook_loaded= rest on these names; Direct3D 11 is served by the D3D10 library.
TEST(DemoGame, RendererNamesAndTheirHookLibraries) {
  const struct {
    DemoRenderer renderer;
    const char* name;
    const wchar_t* library;
  } cases[] = {{DemoRenderer::kD3D9, "D3D9", L"Pacemark_D3D9.dll"},
               {DemoRenderer::kD3D8, "D3D8", L"Pacemark_D3D8.dll"},
               {DemoRenderer::kOGL, "OGL", L"Pacemark_OGL.dll"},
               {DemoRenderer::kD3D10, "D3D10", L"Pacemark_D3D10.dll"},
               {DemoRenderer::kD3D11, "D3D11", L"Pacemark_D3D10.dll"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_STREQ(RendererName(c.renderer), c.name);
    EXPECT_STREQ(HookLibraryName(c.renderer), c.library);
    // The name read back gives the same renderer.
    environment = {{"PACEMARK_DEMO_RENDERER", c.name}};
    DemoSettings settings;
    std::string error;
    ASSERT_TRUE(ReadDemoSettings(Lookup, settings, error));
    EXPECT_EQ(settings.renderer, c.renderer);
  }
  EXPECT_STREQ(GlSwapName(GlSwap::kLayer), "layer");
  EXPECT_STREQ(DxgiPathName(DxgiPath::kFactory1), "factory1");
}

}  // namespace
