#include <windows.h>

#include <cstdio>

#include "command_line.h"
#include "launch_game.h"

int main(int argumentCount, char* arguments[]) {
  SetConsoleTitleA(kConsoleTitle);
  LaunchOptions options = ParseCommandLine(argumentCount, arguments, StdoutSink());
  if (options.showHelp) {
    PrintUsage(StdoutSink());
    std::fflush(stdout);
    return kExitShowHelp;
  }
  return LaunchGame(options, argumentCount, arguments);
}
