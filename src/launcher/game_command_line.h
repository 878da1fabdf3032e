// The command line the game starts with: its full path, then the text that
// followed its path on the launcher's command line, as typed.
#pragma once

#include <cstddef>
#include <string>

#include "wide_text.h"

// CreateProcess takes at most 32767 characters, the terminator included.
constexpr size_t kMaxGameCommandLine = 32766;

// One argument as it must stand so that it reads back as itself: unchanged
// when it holds no blank, tab or quote and is not empty; otherwise quoted,
// with quotes and the backslashes before a quote (or the closing quote)
// escaped.
std::string QuoteArgument(const std::string& argument);

// The game's full path in quotes (the program name is split by its own rule:
// up to the closing quote, no escapes), then each of the count arguments
// quoted. False, with commandLine left as it was, when the result would be
// longer than kMaxGameCommandLine.
bool BuildGameCommandLine(const char* gameFullPath, int count, const char* const arguments[], std::string& commandLine);

// The game's full path in quotes, then the raw text that followed argument
// gameArgIndex on the launcher's command line, so that the game reads both
// its raw line and its split arguments as the player typed them. Where the
// runtime's split of the launcher's line cannot be traced in the raw text,
// the parsed arguments are quoted instead (BuildGameCommandLine above). False,
// with commandLine left as it was, past kMaxGameCommandLine UTF-16 units.
bool BuildGameCommandLine(const std::wstring& gameFullPath, const LauncherArguments& arguments, int gameArgIndex,
                          std::wstring& commandLine);
