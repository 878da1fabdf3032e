#include "game_command_line.h"

#include <windows.h>
#include <shellapi.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The command line split as the game's start-up code splits it.
std::vector<std::string> SplitAsTheGameWould(const std::string& commandLine) {
  std::vector<std::string> words;
  const int wideLength = MultiByteToWideChar(CP_ACP, 0, commandLine.c_str(), -1, nullptr, 0);
  std::wstring wide(static_cast<size_t>(wideLength), L'\0');
  MultiByteToWideChar(CP_ACP, 0, commandLine.c_str(), -1, wide.data(), wideLength);
  int count = 0;
  LPWSTR* split = CommandLineToArgvW(wide.c_str(), &count);
  if (split == nullptr) return words;
  for (int i = 0; i < count; ++i) {
    char narrow[40000];
    WideCharToMultiByte(CP_ACP, 0, split[i], -1, narrow, sizeof narrow, nullptr, nullptr);
    words.push_back(narrow);
  }
  LocalFree(split);
  return words;
}

TEST(QuoteArgument, QuotesOnlyWhatTheSplitWouldChange) {
  const struct {
    const char* label;
    std::string argument;
    std::string quoted;
  } cases[] = {
      {"plain", "-windowed", "-windowed"},
      {"looks like a launcher option", "/f:10", "/f:10"},
      {"backslashes without a quote stay", "C:\\mods\\x", "C:\\mods\\x"},
      {"empty", "", "\"\""},
      {"space", "a b", "\"a b\""},
      {"tab", "a\tb", "\"a\tb\""},
      {"quote", "say \"hi\"", "\"say \\\"hi\\\"\""},
      {"lone quote", "\"", "\"\\\"\""},
      {"backslashes before a quote double", "a\\\\\"b", "\"a\\\\\\\\\\\"b\""},
      {"trailing backslash in quotes doubles", "C:\\My Games\\", "\"C:\\My Games\\\\\""},
      {"trailing backslash unquoted stays", "C:\\Games\\", "C:\\Games\\"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(QuoteArgument(c.argument), c.quoted);
  }
}

TEST(BuildGameCommandLine, EveryArgumentReadsBackAsGiven) {
  const std::string game = "C:\\Program Files\\Some Game\\game.exe";
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"-windowed", "/f:10", "/?", "-"},
      {"", "a b", "\t", "x\ty", "\"", "\"\"", "a\"b", "\\\"", "a\\\\\"b\\", "C:\\My Games\\", "\\\\server\\share\\",
       "\\", "\\\\", "  lead", "trail  ", "%command%", "\xE9t\xE9"},
  };
  for (const auto& arguments : cases) {
    SCOPED_TRACE(arguments.size());
    std::vector<const char*> pointers;
    for (const std::string& a : arguments) pointers.push_back(a.c_str());
    std::string commandLine;
    ASSERT_TRUE(BuildGameCommandLine(game.c_str(), static_cast<int>(pointers.size()), pointers.data(), commandLine));
    if (arguments.empty()) {
      EXPECT_EQ(commandLine, "\"" + game + "\"");
    }
    std::vector<std::string> expected = {game};
    expected.insert(expected.end(), arguments.begin(), arguments.end());
    EXPECT_EQ(SplitAsTheGameWould(commandLine), expected) << commandLine;
  }
}

TEST(BuildGameCommandLine, RefusesALineTheSystemWouldNotTake) {
  const std::string game = "C:\\g.exe";  // "\"C:\\g.exe\"" is 10 characters
  // One argument of n characters adds n + 1; quoted ones two more.
  const std::string fits(kMaxGameCommandLine - 11, 'a');
  const std::string tooLong(kMaxGameCommandLine - 10, 'a');
  const std::string quotedTooLong(kMaxGameCommandLine - 12, ' ');
  const struct {
    const char* label;
    std::vector<std::string> arguments;
    bool built;
  } cases[] = {
      {"exactly at the limit", {fits}, true},
      {"one past it", {tooLong}, false},
      {"past it only once quoted", {quotedTooLong}, false},
      {"many short ones past it", std::vector<std::string>(kMaxGameCommandLine / 2, "a"), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    std::vector<const char*> pointers;
    for (const std::string& a : c.arguments) pointers.push_back(a.c_str());
    std::string commandLine = "untouched";
    EXPECT_EQ(BuildGameCommandLine(game.c_str(), static_cast<int>(pointers.size()), pointers.data(), commandLine),
              c.built);
    if (c.built) {
      EXPECT_EQ(commandLine.size(), kMaxGameCommandLine);
    } else {
      EXPECT_EQ(commandLine, "untouched");
    }
  }
}

}  // namespace
