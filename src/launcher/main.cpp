#include <windows.h>

#include <cstdio>
#include <string>

#include "command_line.h"
#include "dispatch64.h"
#include "launch_game.h"
#include "wide_text.h"

// The UTF-16 entry (-municode): the C runtime splits the wide command line by
// the same rules as the 8-bit one, without the ANSI code page in between.
int wmain(int argumentCount, wchar_t* wideArguments[]) {
  SetConsoleTitleA(kConsoleTitle);
  // The parse cuts the UTF-8 copies at their ':'; the UTF-16 ones stay as given.
  LauncherArguments arguments;
  ReadLauncherArguments(argumentCount, wideArguments, GetCommandLineW(), arguments);
  LaunchOptions options = ParseCommandLine(argumentCount, arguments.pointers.data(), StdoutSink());
  if (options.showHelp) {
    PrintUsage(StdoutSink());
    std::fflush(stdout);
    return kExitShowHelp;
  }
#ifdef _WIN64
  std::wstring handedLine;
  if (FollowThe32BitLauncher(handedLine)) return LaunchGame(options, arguments, &handedLine);
#else
  // Set only for Pacemark64.exe, by this launcher; never passed on to a game.
  SetEnvironmentVariableA(kLauncherHandleVariable, nullptr);
  SetEnvironmentVariableA(kGameCommandLineVariable, nullptr);
  // A 64-bit game goes to Pacemark64.exe, before anything is printed.
  int exitCode = 0;
  if (RunIn64BitLauncher(options, arguments, exitCode)) return exitCode;
#endif
  return LaunchGame(options, arguments);
}
