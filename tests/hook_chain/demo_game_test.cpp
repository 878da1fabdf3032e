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

  environment = {{"PACEMARK_DEMO_SECONDS", "2.5"},  {"PACEMARK_DEMO_WORK_MS", "1.25"},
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

  environment = {{"PACEMARK_DEMO_EXIT_CODE", "-1"}};
  ASSERT_TRUE(ReadDemoSettings(Lookup, given, error));
  EXPECT_EQ(given.exitCode, 0xFFFFFFFFu);

  const std::pair<const char*, const char*> bad[] = {
      {"PACEMARK_DEMO_SECONDS", "ten"},     {"PACEMARK_DEMO_SECONDS", "-1"}, {"PACEMARK_DEMO_WORK_MS", "3ms"},
      {"PACEMARK_DEMO_DEVICES", "3"},       {"PACEMARK_DEMO_DEVICES", ""},   {"PACEMARK_DEMO_EXIT_CODE", "4294967296"},
      {"PACEMARK_DEMO_COUNT_PIXELS", "yes"}, {"PACEMARK_DEMO_CREATE_TWICE", "2"},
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

}  // namespace
