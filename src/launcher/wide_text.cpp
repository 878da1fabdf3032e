#include "wide_text.h"

#include <windows.h>

std::wstring Widen(const std::string& utf8) {
  if (utf8.empty()) return std::wstring();
  const int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  if (length <= 0) return std::wstring();
  std::wstring wide(static_cast<size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), length);
  return wide;
}

std::string Utf8(const std::wstring& wide) {
  if (wide.empty()) return std::string();
  const int length =
      WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
  if (length <= 0) return std::string();
  std::string utf8(static_cast<size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), utf8.data(), length, nullptr, nullptr);
  return utf8;
}

void ReadLauncherArguments(int count, wchar_t* const argv[], const wchar_t* commandLine, LauncherArguments& arguments) {
  arguments.wide.clear();
  arguments.utf8.clear();
  for (int i = 0; i < count; ++i) {
    arguments.wide.emplace_back(argv[i]);
    arguments.utf8.push_back(Utf8(arguments.wide.back()));
  }
  arguments.pointers.clear();
  for (std::string& argument : arguments.utf8) arguments.pointers.push_back(argument.data());
  arguments.pointers.push_back(nullptr);
  arguments.commandLine = commandLine != nullptr ? commandLine : L"";
}

namespace {

bool IsBlank(wchar_t c) { return c == L' ' || c == L'\t'; }

}  // namespace

size_t RawTailOffset(const std::wstring& line, const std::vector<std::wstring>& argv, size_t index) {
  if (index >= argv.size()) return std::wstring::npos;
  size_t at = 0;
  // The program name: up to the closing quote, or up to a blank; no escapes.
  std::wstring word;
  if (at < line.size() && line[at] == L'"') {
    for (++at; at < line.size() && line[at] != L'"'; ++at) word += line[at];
    if (at < line.size()) ++at;
  } else {
    for (; at < line.size() && !IsBlank(line[at]); ++at) word += line[at];
  }
  if (word != argv[0]) return std::wstring::npos;
  for (size_t i = 1; i <= index; ++i) {
    while (at < line.size() && IsBlank(line[at])) ++at;
    if (at >= line.size()) return std::wstring::npos;
    word.clear();
    bool quoted = false;
    while (at < line.size() && (quoted || !IsBlank(line[at]))) {
      size_t backslashes = 0;
      while (at < line.size() && line[at] == L'\\') ++backslashes, ++at;
      if (at < line.size() && line[at] == L'"') {
        word.append(backslashes / 2, L'\\');
        if (backslashes % 2 == 1) {
          word += L'"';
          ++at;
        } else if (quoted && at + 1 < line.size() && line[at + 1] == L'"') {
          // "" inside quotes: one quote, still inside (the runtimes differ
          // here; a disagreement shows as a mismatch below).
          word += L'"';
          at += 2;
        } else {
          quoted = !quoted;
          ++at;
        }
      } else {
        word.append(backslashes, L'\\');
        if (at < line.size() && (quoted || !IsBlank(line[at]))) word += line[at++];
      }
    }
    if (word != argv[i]) return std::wstring::npos;
  }
  return at;
}
