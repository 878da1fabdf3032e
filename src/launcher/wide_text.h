// The launcher's text: UTF-8 inside (options, messages, paths as it shows
// them), UTF-16 at the system's calls, so that no character of a path or an
// argument is lost to the ANSI code page on the way.
#pragma once

#include <string>
#include <vector>

// UTF-16 from UTF-8 and back. Text that came from the system converts both
// ways exactly, but for lone surrogates (which the launcher therefore keeps
// in UTF-16 wherever it hands them on).
std::wstring Widen(const std::string& utf8);
std::string Utf8(const std::wstring& wide);

// The launcher's command line as the C runtime split it, in both forms.
struct LauncherArguments {
  std::vector<std::wstring> wide;
  std::vector<std::string> utf8;
  std::vector<char*> pointers;  // into utf8, for the parser; ends with null
  std::wstring commandLine;     // the whole line as the system gave it
};

// Fills arguments from the C runtime's wide argv and the raw command line.
void ReadLauncherArguments(int count, wchar_t* const argv[], const wchar_t* commandLine, LauncherArguments& arguments);

// Where, in commandLine, argument index ends (the raw text that follows it,
// as typed, starts there), found by splitting the line by the C runtime's
// rules; npos when that split does not give exactly the strings in argv
// (a quoting case the runtime reads its own way), so that the caller falls
// back to quoting the parsed arguments.
size_t RawTailOffset(const std::wstring& commandLine, const std::vector<std::wstring>& argv, size_t index);
