// The launcher's command line: options, renderer table and usage text.
// Pure code over the argument array, so that tests feed it plain strings.
#pragma once

#include <cstdint>

#include "console_text.h"
#include "pacemark_renderers.h"
#include "protocol.h"

// One renderer: the name shown to the user, the value of /r: and the hook
// library looked for in the current directory.
struct RendererInfo {
  const char* displayName;
  const char* optionKey;
  const char* libraryFile;
};

constexpr int kRendererCount = kRendererTableSize;
constexpr int32_t kDefaultRendererIndex = kDefaultRendererRow;  // Direct3D 9

extern const RendererInfo rendererTable[kRendererCount];

struct LaunchOptions {
  int32_t rendererIndex = kDefaultRendererIndex;
  int32_t frameRate = kDefaultFrameRate;
  bool logOn = false;
  bool displayOn = false;
  bool preciseOn = false;  // /p:ON: pace to exact deadlines
  // /c:rate, in thousandths (1 to 1000 fps, three decimals at most); 0 when
  // not given. It wins over /f: and implies precise pacing.
  int32_t capMilliFps = 0;
  bool showHelp = false;
  int32_t gameArgIndex = 0;  // the argument count when no game path was given
};

// Exit codes of the launcher itself; any other code is the game's own.
constexpr int kExitShowHelp = 9001;
constexpr int kExitRendererPath = 9002;
constexpr int kExitRendererProbe = 9003;
constexpr int kExitLatchkitPath = 9004;
constexpr int kExitLatchkitProbe = 9005;
constexpr int kExitGameStart = 9007;
constexpr int kExitGameExitCode = 9008;

// Part of the launcher's face to the outside, like its messages and exit
// codes: it stays "Pacemark V0.2" whatever the release's version, since
// whatever finds the launcher's window by its title relies on it.
constexpr char kConsoleTitle[] = "Pacemark V0.2";
extern const char kUsageText[];

// Reads a frame rate as a decimal: blanks, one sign, digits up to the first
// non-digit; no digits give 0; beyond 32 bits it clamps to INT32_MAX/INT32_MIN.
int32_t ReadFrameRate(const char* text);

// Parses arguments[1..argumentCount-1]; cuts each option at its first ':' in
// place and prints one "Bad argument" line per unknown option, or /c: with a
// value that is no rate of 1 to 1000, to sink.
LaunchOptions ParseCommandLine(int argumentCount, char* arguments[], TextSink sink);

// Writes the usage text to sink.
void PrintUsage(TextSink sink);
