#include "game_command_line.h"

#include <utility>

std::string QuoteArgument(const std::string& argument) {
  if (!argument.empty() && argument.find_first_of(" \t\n\v\"") == std::string::npos) return argument;
  std::string quoted = "\"";
  size_t backslashes = 0;
  for (char c : argument) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    // Backslashes are literal unless a quote follows: then each one doubles
    // and the quote itself gets one more.
    quoted.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
    quoted += c;
    backslashes = 0;
  }
  quoted.append(backslashes * 2, '\\');
  quoted += '"';
  return quoted;
}

bool BuildGameCommandLine(const char* gameFullPath, int count, const char* const arguments[],
                          std::string& commandLine) {
  std::string built = "\"";
  built += gameFullPath;
  built += '"';
  for (int i = 0; i < count; ++i) {
    built += ' ';
    built += QuoteArgument(arguments[i]);
    if (built.size() > kMaxGameCommandLine) return false;
  }
  if (built.size() > kMaxGameCommandLine) return false;
  commandLine = std::move(built);
  return true;
}

bool BuildGameCommandLine(const std::wstring& gameFullPath, const LauncherArguments& arguments, int gameArgIndex,
                          std::wstring& commandLine) {
  std::wstring built = L"\"" + gameFullPath + L"\"";
  const size_t tail = RawTailOffset(arguments.commandLine, arguments.wide, static_cast<size_t>(gameArgIndex));
  if (tail != std::wstring::npos) {
    built.append(arguments.commandLine, tail, std::wstring::npos);
  } else {
    for (size_t i = static_cast<size_t>(gameArgIndex) + 1; i < arguments.wide.size(); ++i) {
      built += L' ';
      built += Widen(QuoteArgument(arguments.utf8[i]));
      if (built.size() > kMaxGameCommandLine) return false;
    }
  }
  if (built.size() > kMaxGameCommandLine) return false;
  commandLine = std::move(built);
  return true;
}
