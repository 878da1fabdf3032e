#include "command_line.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "launch_game.h"
#include "renderer_names.h"

namespace {

void AppendTo(void* context, const char* text) { static_cast<std::string*>(context)->append(text); }

// Arguments as the start-up code hands them over: writable, program first.
struct ArgumentArray {
  explicit ArgumentArray(const std::vector<std::string>& options) {
    storage.push_back("Pacemark.exe");
    storage.insert(storage.end(), options.begin(), options.end());
    for (std::string& s : storage) pointers.push_back(s.data());
    pointers.push_back(nullptr);
  }
  int Count() const { return static_cast<int>(storage.size()); }
  std::vector<std::string> storage;
  std::vector<char*> pointers;
};

struct Parsed {
  LaunchOptions options;
  std::string printed;
};

Parsed Parse(ArgumentArray& arguments) {
  Parsed result;
  result.options = ParseCommandLine(arguments.Count(), arguments.pointers.data(), TextSink{AppendTo, &result.printed});
  return result;
}

struct Expected {
  int32_t rendererIndex = 2;
  int32_t frameRate = 30;
  bool logOn = false;
  bool displayOn = false;
  bool preciseOn = false;
  int32_t capMilliFps = 0;
  bool showHelp = false;
  int32_t gameArgIndex = -1;  // -1: the argument count (no game path)
  std::string printed;
};

struct ParseCase {
  const char* label;
  std::vector<std::string> arguments;
  Expected expected;
};

Expected Game(int index) {
  Expected e;
  e.gameArgIndex = index;
  return e;
}
Expected With(Expected e, void (*change)(Expected&)) {
  change(e);
  return e;
}

const std::string kBad = "Pacemark.exe: Bad argument: ";

TEST(ParseCommandLine, FollowsTheOptionTable) {
  const std::vector<ParseCase> cases = {
      {"no arguments", {}, With(Expected{}, [](Expected& e) { e.showHelp = true; })},
      {"options without game",
       {"/f:60", "/r:D3D8"},
       With(Expected{}, [](Expected& e) { e.showHelp = true, e.frameRate = 60, e.rendererIndex = 1; })},
      {"defaults with game", {"game.exe"}, Game(1)},
      {"help with game", {"/?", "game.exe"}, With(Game(2), [](Expected& e) { e.showHelp = true; })},
      {"unknown letter shown cut at colon",
       {"/q:5", "game.exe"},
       With(Game(2), [](Expected& e) { e.showHelp = true, e.printed = kBad + "/q\n"; })},
      {"lone slash",
       {"/", "game.exe"},
       With(Game(2), [](Expected& e) { e.showHelp = true, e.printed = kBad + "/\n"; })},
      {"lone dash", {"-", "game.exe"}, With(Game(2), [](Expected& e) { e.showHelp = true, e.printed = kBad + "-\n"; })},
      {"colon as second character",
       {"/:30", "game.exe"},
       With(Game(2), [](Expected& e) { e.showHelp = true, e.printed = kBad + "/\n"; })},
      {"bad arguments in order, parsing goes on",
       {"/q", "-zz:1", "/f:45", "game.exe"},
       With(Game(4),
            [](Expected& e) { e.showHelp = true, e.frameRate = 45, e.printed = kBad + "/q\n" + kBad + "-zz\n"; })},
      {"upper-case letter", {"/F:60", "g"}, With(Game(2), [](Expected& e) { e.frameRate = 60; })},
      {"dash prefix", {"-f:60", "g"}, With(Game(2), [](Expected& e) { e.frameRate = 60; })},
      {"letters after the option letter ignored",
       {"/fps:60", "g"},
       With(Game(2), [](Expected& e) { e.frameRate = 60; })},
      {"trailing text after digits", {"/f:60fps", "g"}, With(Game(2), [](Expected& e) { e.frameRate = 60; })},
      {"rate without value", {"/f", "g"}, With(Game(2), [](Expected& e) { e.frameRate = 0; })},
      {"rate not a number", {"/f:abc", "g"}, With(Game(2), [](Expected& e) { e.frameRate = 0; })},
      {"negative rate", {"/f:-5", "g"}, With(Game(2), [](Expected& e) { e.frameRate = -5; })},
      {"plus sign and blanks", {"/f: +7", "g"}, With(Game(2), [](Expected& e) { e.frameRate = 7; })},
      {"sign without digits", {"/f:-", "g"}, With(Game(2), [](Expected& e) { e.frameRate = 0; })},
      {"rate past int32 clamps",
       {"/f:99999999999999999999", "g"},
       With(Game(2), [](Expected& e) { e.frameRate = INT32_MAX; })},
      {"negative rate past int32 clamps",
       {"/f:-99999999999999999999", "g"},
       With(Game(2), [](Expected& e) { e.frameRate = INT32_MIN; })},
      {"int32 max exactly", {"/f:2147483647", "g"}, With(Game(2), [](Expected& e) { e.frameRate = INT32_MAX; })},
      {"int32 max plus one", {"/f:2147483648", "g"}, With(Game(2), [](Expected& e) { e.frameRate = INT32_MAX; })},
      {"int32 min exactly", {"/f:-2147483648", "g"}, With(Game(2), [](Expected& e) { e.frameRate = INT32_MIN; })},
      {"last rate wins", {"/f:10", "/f:20", "g"}, With(Game(3), [](Expected& e) { e.frameRate = 20; })},
      {"renderer key is case-sensitive", {"/r:d3d8", "g"}, Game(2)},
      {"renderer D3D10 selects row 3", {"/r:D3D10", "g"}, With(Game(2), [](Expected& e) { e.rendererIndex = 3; })},
      {"renderer OGL", {"/R:OGL", "g"}, With(Game(2), [](Expected& e) { e.rendererIndex = 0; })},
      {"last matching renderer wins",
       {"/r:OGL", "/r:D3D8", "g"},
       With(Game(3), [](Expected& e) { e.rendererIndex = 1; })},
      {"unknown renderer keeps the earlier one",
       {"/r:OGL", "/r:xyz", "g"},
       With(Game(3), [](Expected& e) { e.rendererIndex = 0; })},
      {"AUTO selects the universal row 5", {"/r:AUTO", "g"}, With(Game(2), [](Expected& e) { e.rendererIndex = 5; })},
      {"D3D11 and D3D12 name the DXGI row", {"/r:D3D11", "g"}, With(Game(2), [](Expected& e) { e.rendererIndex = 3; })},
      {"D3D12 after OGL", {"/r:OGL", "/r:D3D12", "g"}, With(Game(3), [](Expected& e) { e.rendererIndex = 3; })},
      {"the names beside the keys are case-sensitive", {"/r:auto", "/r:d3d12", "/r:Auto", "g"}, Game(4)},
      {"a key after AUTO wins", {"/r:AUTO", "/r:OGL", "g"}, With(Game(3), [](Expected& e) { e.rendererIndex = 0; })},
      {"AUTO after a key wins", {"/r:D3D8", "/r:AUTO", "g"}, With(Game(3), [](Expected& e) { e.rendererIndex = 5; })},
      {"an unknown name keeps AUTO",
       {"/r:AUTO", "/r:xyz", "/r:AUTO:x", "g"},
       With(Game(4), [](Expected& e) { e.rendererIndex = 5; })},
      {"AUTO after the game is not read", {"g", "/r:AUTO"}, Game(1)},
      {"value holds the text after the first colon", {"/r:D3D9:x", "/r:OGL:", "g"}, Game(3)},
      {"log value is case-sensitive", {"/l:on", "g"}, Game(2)},
      {"log stays on", {"/l:ON", "/L:OFF", "/l", "g"}, With(Game(4), [](Expected& e) { e.logOn = true; })},
      {"display value is case-sensitive", {"/x:on", "/x:", "g"}, Game(3)},
      {"display stays on", {"-X:ON", "/x:OFF", "g"}, With(Game(3), [](Expected& e) { e.displayOn = true; })},
      {"precise on", {"/p:ON", "g"}, With(Game(2), [](Expected& e) { e.preciseOn = true; })},
      {"precise value is case-sensitive", {"/p:on", "/p:On", "g"}, Game(3)},
      {"precise other values ignored", {"/p:OFF", "/p", "/p:", "/p:ONE", "g"}, Game(5)},
      {"precise stays on", {"-P:ON", "/p:OFF", "/p", "g"}, With(Game(4), [](Expected& e) { e.preciseOn = true; })},
      {"letters after p ignored", {"/precise:ON", "g"}, With(Game(2), [](Expected& e) { e.preciseOn = true; })},
      {"precise after the game is not read", {"g", "/p:ON"}, Game(1)},
      {"everything at once",
       {"/r:D3D9", "/l:ON", "/x:ON", "/f:45", "C:\\Games\\Some\\game.exe"},
       With(Game(5), [](Expected& e) { e.frameRate = 45, e.logOn = true, e.displayOn = true; })},
      {"everything with precise",
       {"/p:ON", "/r:D3D8", "/l:ON", "/x:ON", "/f:45", "g"},
       With(Game(6),
            [](Expected& e) {
              e.frameRate = 45, e.logOn = true, e.displayOn = true, e.preciseOn = true, e.rendererIndex = 1;
            })},
      {"cap whole", {"/c:141", "g"}, With(Game(2), [](Expected& e) { e.capMilliFps = 141'000; })},
      {"cap with two decimals", {"/c:59.94", "g"}, With(Game(2), [](Expected& e) { e.capMilliFps = 59'940; })},
      {"cap with three decimals", {"/C:119.881", "g"}, With(Game(2), [](Expected& e) { e.capMilliFps = 119'881; })},
      {"cap lowest", {"/c:1", "g"}, With(Game(2), [](Expected& e) { e.capMilliFps = 1'000; })},
      {"cap highest", {"/c:1000.000", "g"}, With(Game(2), [](Expected& e) { e.capMilliFps = 1'000'000; })},
      {"cap leading zeros", {"/c:0144", "g"}, With(Game(2), [](Expected& e) { e.capMilliFps = 144'000; })},
      {"letters after c ignored", {"/cap:240", "g"}, With(Game(2), [](Expected& e) { e.capMilliFps = 240'000; })},
      {"cap wins over a later /f",
       {"/c:144", "/f:60", "g"},
       With(Game(3), [](Expected& e) { e.capMilliFps = 144'000, e.frameRate = 60; })},
      {"last cap wins", {"/c:144", "-c:59.94", "g"}, With(Game(3), [](Expected& e) { e.capMilliFps = 59'940; })},
      {"cap after the game is not read", {"g", "/c:junk"}, Game(1)},
      {"bad caps each say so, parsing goes on",
       {"/c:0.999",   "/c:1000.001",
        "/c:1001",    "/c:0",
        "/c:-5",      "/c:+5",
        "/c: 60",     "/c:60 ",
        "/c:59.9444", "/c:59.",
        "/c:.5",      "/c:1e2",
        "/c:60fps",   "/c:abc",
        "/c:",        "/c",
        "/c:60:x",    "/c:99999999999999999999",
        "/c:144",     "g"},
       With(Game(20),
            [](Expected& e) {
              e.showHelp = true, e.capMilliFps = 144'000;
              for (const char* v : {"0.999", "1000.001", "1001", "0", "-5", "+5", " 60", "60 ", "59.9444", "59.", ".5",
                                    "1e2", "60fps", "abc", "", "", "60:x", "99999999999999999999"}) {
                e.printed += kBad + "/c:" + v + "\n";
              }
            })},
      {"a bad cap keeps the earlier one",
       {"/c:141", "/c:1001", "g"},
       With(Game(3), [](Expected& e) { e.showHelp = true, e.capMilliFps = 141'000, e.printed = kBad + "/c:1001\n"; })},
      {"arguments after the game are not read", {"game.exe", "/f:60", "/q"}, Game(1)},
      {"empty argument is the game path", {"", "/f:60"}, Game(1)},
      {"help after game not read", {"game.exe", "/?"}, Game(1)},
  };
  for (const ParseCase& c : cases) {
    SCOPED_TRACE(c.label);
    ArgumentArray arguments(c.arguments);
    Parsed parsed = Parse(arguments);
    const Expected& e = c.expected;
    EXPECT_EQ(parsed.options.rendererIndex, e.rendererIndex);
    EXPECT_EQ(parsed.options.frameRate, e.frameRate);
    EXPECT_EQ(parsed.options.logOn, e.logOn);
    EXPECT_EQ(parsed.options.displayOn, e.displayOn);
    EXPECT_EQ(parsed.options.preciseOn, e.preciseOn);
    EXPECT_EQ(parsed.options.capMilliFps, e.capMilliFps);
    EXPECT_EQ(parsed.options.showHelp, e.showHelp);
    EXPECT_EQ(parsed.options.gameArgIndex, e.gameArgIndex < 0 ? arguments.Count() : e.gameArgIndex);
    EXPECT_EQ(parsed.printed, e.printed);
  }
}

TEST(ParseCommandLine, CutsOptionsAtFirstColonAndLeavesTheRestAlone) {
  ArgumentArray arguments({"/r:D3D9:x", "/x", "game.exe", "/f:60"});
  Parse(arguments);
  EXPECT_STREQ(arguments.pointers[1], "/r");
  EXPECT_STREQ(arguments.pointers[1] + 3, "D3D9:x");
  EXPECT_STREQ(arguments.pointers[2], "/x");
  EXPECT_STREQ(arguments.pointers[3], "game.exe");
  EXPECT_STREQ(arguments.pointers[4], "/f:60");
}

TEST(RendererTable, HasSixRowsWithDirect3D9AsDefault) {
  const RendererInfo expected[] = {
      {"OpenGL Renderer", "OGL", "Pacemark_OGL.dll"},       {"Direct3D 8 Renderer", "D3D8", "Pacemark_D3D8.dll"},
      {"Direct3D 9 Renderer", "D3D9", "Pacemark_D3D9.dll"}, {"Direct3D 10 Renderer", "D3D10", "Pacemark_D3D10.dll"},
      {"Vulkan Renderer", "VK", "Pacemark_VK.dll"},         {"Automatic Renderer", "AUTO", "Pacemark_AUTO.dll"},
  };
  static_assert(kRendererCount == 6);
  for (int row = 0; row < kRendererCount; ++row) {
    SCOPED_TRACE(row);
    EXPECT_STREQ(rendererTable[row].displayName, expected[row].displayName);
    EXPECT_STREQ(rendererTable[row].optionKey, expected[row].optionKey);
    EXPECT_STREQ(rendererTable[row].libraryFile, expected[row].libraryFile);
  }
  EXPECT_EQ(LaunchOptions{}.rendererIndex, 2);
}

TEST(PrintUsage, WritesTheUsageTextByteForByte) {
  // Written out line by line: blanks and the field of 16 are part of the text.
  const std::string expected = std::string() + "\n" + "Pacemark\n" + "----------------------------------\n" +
                               "Usage:\n" + "    Pacemark.exe [options] \"[path to game exe]\"\n" + "\n" +
                               "Options:\n" + "    /r:D3D9|D3D8|OGL : Sets the correct Renderer, default D3D9\n" +
                               "    /l:ON|OFF        : Enables or disables the log file, default OFF\n" +
                               "    /x:ON|OFF        : Enables or disables the ingame fps display, default OFF\n" +
                               "    /f:x             : Sets the desired frame rate, default 30\n" +
                               "    /?               : This help screen.\n" + "\n" + "Example:\n" +
                               "    Pacemark /r:OGL \"c:\\games\\quake4\\quake4.exe\"\n";
  std::string printed;
  PrintUsage(TextSink{AppendTo, &printed});
  EXPECT_EQ(printed, expected);
  EXPECT_EQ(std::string("----------------------------------").size(), 34u);
}

TEST(PrintTo, WritesTextLongerThanAnyFixedBuffer) {
  std::string longPath(5000, 'a');
  std::string printed;
  PrintTo(TextSink{AppendTo, &printed}, "Pacemark.exe: File not found: %s\n", longPath.c_str());
  EXPECT_EQ(printed, "Pacemark.exe: File not found: " + longPath + "\n");
}

}  // namespace
