// pacemark-report: reads Pacemark's frame log, prints a summary and draws it.
#include <windows.h>

#include <string>
#include <vector>

#include "report_program.h"

// The UTF-16 entry (-municode): names of the log and the picture in any
// script, handed on as UTF-8.
int wmain(int argumentCount, wchar_t* wideArguments[]) {
  std::vector<std::string> arguments;
  for (int i = 0; i < argumentCount; ++i) {
    const int length = WideCharToMultiByte(CP_UTF8, 0, wideArguments[i], -1, nullptr, 0, nullptr, nullptr);
    std::string text(length > 0 ? static_cast<size_t>(length) : 1, '\0');
    WideCharToMultiByte(CP_UTF8, 0, wideArguments[i], -1, text.data(), length, nullptr, nullptr);
    text.resize(text.size() - 1);
    arguments.push_back(std::move(text));
  }
  std::vector<const char*> pointers;
  for (const std::string& argument : arguments) pointers.push_back(argument.c_str());
  pointers.push_back(nullptr);
  return RunReport(argumentCount, pointers.data(), StandardConsole());
}
