// Stands in for Pacemark.exe: records how it was started, starts the game
// named by its last argument in the game's folder, and then, like the real
// launcher waiting for a key, stays until it is ended.
#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "fixture_log.h"

namespace {
constexpr int kOwnExitCode = 3;
constexpr DWORD kStayCapMs = 180000;
}  // namespace

int main(int argc, char**) {
  char line[4096];
  snprintf(line, sizeof line, "launcher\t%lu\t%s\t%s\t-\n", GetCurrentProcessId(), CurrentDirectory().c_str(),
           FixtureUtf8(GetCommandLineW()).c_str());
  AppendFixtureLine(line);
  int count = 0;
  LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (argc < 2 || wide == nullptr || count < 2) return 2;
  std::wstring game = wide[count - 1];
  LocalFree(wide);
  std::wstring folder = game.substr(0, game.find_last_of(L'\\'));
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info = {};
  if (CreateProcessW(game.c_str(), nullptr, nullptr, nullptr, FALSE, 0, nullptr, folder.c_str(), &startup, &info)) {
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
  }
  Sleep(kStayCapMs);
  return kOwnExitCode;
}
