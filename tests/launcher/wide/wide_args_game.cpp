// A game that writes out both views of its command line: to
// PACEMARK_WIDE_ARGS_REPORT, strings each ended by a zero byte: its ANSI code
// page; its UTF-16 command line and CommandLineToArgvW's split of it (UTF-8,
// after their count); its 8-bit command line and its C runtime's argv (as
// the bytes are, after their count).
#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

void Put(FILE* report, const std::string& text) { std::fwrite(text.c_str(), 1, text.size() + 1, report); }

std::string Utf8(const wchar_t* wide) {
  const int length = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
  std::string text(length > 0 ? static_cast<size_t>(length) : 1, '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide, -1, text.data(), length, nullptr, nullptr);
  text.resize(text.size() - 1);
  return text;
}

}  // namespace

int main(int argumentCount, char* arguments[]) {
  const char* reportPath = std::getenv("PACEMARK_WIDE_ARGS_REPORT");
  if (reportPath == nullptr) return 0;
  FILE* report = std::fopen(reportPath, "wb");
  if (report == nullptr) return 1;
  Put(report, std::to_string(GetACP()));
  const wchar_t* wide = GetCommandLineW();
  int wideCount = 0;
  LPWSTR* split = CommandLineToArgvW(wide, &wideCount);
  Put(report, std::to_string(split != nullptr ? wideCount : 0));
  Put(report, Utf8(wide));
  for (int i = 0; split != nullptr && i < wideCount; ++i) Put(report, Utf8(split[i]));
  LocalFree(split);
  Put(report, std::to_string(argumentCount));
  Put(report, GetCommandLineA());
  for (int i = 0; i < argumentCount; ++i) Put(report, arguments[i]);
  return std::fclose(report) == 0 ? 0 : 1;
}
