#include <windows.h>

#include <cstdio>

#include "command_line.h"
#include "dispatch64.h"
#include "launch_game.h"

int main(int argumentCount, char* arguments[]) {
  SetConsoleTitleA(kConsoleTitle);
  LaunchOptions options = ParseCommandLine(argumentCount, arguments, StdoutSink());
  if (options.showHelp) {
    PrintUsage(StdoutSink());
    std::fflush(stdout);
    return kExitShowHelp;
  }
#ifdef _WIN64
  FollowThe32BitLauncher();
#else
  // Set only for Pacemark64.exe, by this launcher; never passed on to a game.
  SetEnvironmentVariableA(kLauncherHandleVariable, nullptr);
  // A 64-bit game goes to Pacemark64.exe, before anything is printed.
  int exitCode = 0;
  if (RunIn64BitLauncher(options, argumentCount, arguments, exitCode)) return exitCode;
#endif
  return LaunchGame(options, argumentCount, arguments);
}
