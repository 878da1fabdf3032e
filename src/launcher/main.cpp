#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "command_line.h"
#include "dispatch64.h"
#include "launch_game.h"

int main(int argumentCount, char* arguments[]) {
  SetConsoleTitleA(kConsoleTitle);
#ifndef _WIN64
  // As given: the parse cuts options at their ':'.
  const std::vector<std::string> given(arguments, arguments + argumentCount);
#endif
  LaunchOptions options = ParseCommandLine(argumentCount, arguments, StdoutSink());
  if (options.showHelp) {
    PrintUsage(StdoutSink());
    std::fflush(stdout);
    return kExitShowHelp;
  }
#ifdef _WIN64
  std::string handedLine;
  if (FollowThe32BitLauncher(handedLine)) return LaunchGame(options, argumentCount, arguments, &handedLine);
#else
  // Set only for Pacemark64.exe, by this launcher; never passed on to a game.
  SetEnvironmentVariableA(kLauncherHandleVariable, nullptr);
  SetEnvironmentVariableA(kGameCommandLineVariable, nullptr);
  // A 64-bit game goes to Pacemark64.exe, before anything is printed.
  int exitCode = 0;
  if (RunIn64BitLauncher(options, given, exitCode)) return exitCode;
#endif
  return LaunchGame(options, argumentCount, arguments);
}
