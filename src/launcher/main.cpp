#include <windows.h>

#include <cstdio>

#include "command_line.h"
#include "dispatch64.h"
#include "launch_game.h"
#include "wide_text.h"

// The UTF-16 entry (-municode): the C runtime splits the wide command line by
// the same rules as the 8-bit one, without the ANSI code page in between.
int wmain(int argumentCount, wchar_t* wideArguments[]) {
  SetConsoleTitleA(kConsoleTitle);
  LauncherArguments arguments;
  ReadLauncherArguments(argumentCount, wideArguments, GetCommandLineW(), arguments);
  LaunchOptions options = ParseCommandLine(argumentCount, arguments.pointers.data(), StdoutSink());
  if (options.showHelp) {
    PrintUsage(StdoutSink());
    std::fflush(stdout);
    return kExitShowHelp;
  }
#ifdef _WIN64
  FollowThe32BitLauncher();
#else
  // A 64-bit game goes to Pacemark64.exe, before anything is printed.
  int exitCode = 0;
  if (RunIn64BitLauncher(options, arguments, exitCode)) return exitCode;
#endif
  return LaunchGame(options, arguments);
}
