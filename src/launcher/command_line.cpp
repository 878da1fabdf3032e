#include "command_line.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "console_text.h"
#include "rate_text.h"
#include "renderer_names.h"

// The rows come from the build's list of renderers (cmake/renderers.cmake).
#define PACEMARK_RENDERER_ROW(displayName, optionKey, libraryFile) {displayName, optionKey, libraryFile},
const RendererInfo rendererTable[kRendererCount] = {PACEMARK_RENDERER_TABLE(PACEMARK_RENDERER_ROW)};
#undef PACEMARK_RENDERER_ROW

// Option lines: four blanks, the syntax in a field of 16, " : ", the text.
const char kUsageText[] =
    "\n"
    "Pacemark\n"
    "----------------------------------\n"
    "Usage:\n"
    "    Pacemark.exe [options] \"[path to game exe]\"\n"
    "\n"
    "Options:\n"
    "    /r:D3D9|D3D8|OGL : Sets the correct Renderer, default D3D9\n"
    "    /l:ON|OFF        : Enables or disables the log file, default OFF\n"
    "    /x:ON|OFF        : Enables or disables the ingame fps display, default OFF\n"
    "    /f:x             : Sets the desired frame rate, default 30\n"
    "    /?               : This help screen.\n"
    "\n"
    "Example:\n"
    "    Pacemark /r:OGL \"c:\\games\\quake4\\quake4.exe\"\n";

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

}  // namespace

int32_t ReadFrameRate(const char* text) {
  while (IsBlank(*text)) ++text;
  bool negative = false;
  if (*text == '+' || *text == '-') negative = *text++ == '-';
  // Accumulate the magnitude in 64 bits and stop growing once past the range,
  // so that any number of digits clamps instead of wrapping.
  constexpr int64_t kLimit = int64_t{INT32_MAX} + 1;
  int64_t magnitude = 0;
  for (; *text >= '0' && *text <= '9'; ++text) {
    if (magnitude <= kLimit) magnitude = magnitude * 10 + (*text - '0');
  }
  if (negative) return magnitude >= kLimit ? INT32_MIN : static_cast<int32_t>(-magnitude);
  return magnitude > INT32_MAX ? INT32_MAX : static_cast<int32_t>(magnitude);
}

LaunchOptions ParseCommandLine(int argumentCount, char* arguments[], TextSink sink) {
  LaunchOptions options;
  options.gameArgIndex = argumentCount;
  int index = 1;
  for (; index < argumentCount; ++index) {
    char* argument = arguments[index];
    if (argument[0] != '-' && argument[0] != '/') {
      options.gameArgIndex = index;
      break;
    }
    const char* value = "";
    if (char* colon = std::strchr(argument, ':')) {
      *colon = '\0';
      value = colon + 1;
    }
    // "/fps:60" reads as "/f:60": only the second character names the option.
    switch (argument[1]) {
      case '?':
        options.showHelp = true;
        break;
      case 'C':
      case 'c':
        if (!ReadMilliRate(value, &options.capMilliFps)) {
          PrintTo(sink, "Pacemark.exe: Bad argument: %s:%s\n", argument, value);
          options.showHelp = true;
        }
        break;
      case 'F':
      case 'f':
        options.frameRate = ReadFrameRate(value);
        break;
      case 'L':
      case 'l':
        if (std::strcmp(value, "ON") == 0) options.logOn = true;
        break;
      case 'P':
      case 'p':
        if (std::strcmp(value, "ON") == 0) options.preciseOn = true;
        break;
      case 'R':
      case 'r':
        if (ReadRendererAlias(value, options.rendererIndex)) break;
        for (int row = 0; row < kRendererCount; ++row) {
          if (std::strcmp(value, rendererTable[row].optionKey) == 0) {
            options.rendererIndex = row;
            break;
          }
        }
        break;
      case 'X':
      case 'x':
        if (std::strcmp(value, "ON") == 0) options.displayOn = true;
        break;
      default:
        PrintTo(sink, "Pacemark.exe: Bad argument: %s\n", argument);
        options.showHelp = true;
        break;
    }
  }
  if (index >= argumentCount) options.showHelp = true;
  return options;
}

void PrintUsage(TextSink sink) { sink.write(sink.context, kUsageText); }
