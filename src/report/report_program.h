// The report program's whole run: command line, reading the log, printing the
// summary and writing the picture. C file calls and a file's identity only, so
// tests run it in-process.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Exit codes.
constexpr int kExitReported = 0;        // at least one frame read, picture written
constexpr int kExitNoFrames = 1;        // missing or empty log, or no line in the log's format
constexpr int kExitBadCommandLine = 2;  // unknown option, too many names, or a picture that is the log
constexpr int kExitPictureFailed = 3;   // the picture could not be written
constexpr int kExitLogRefused = 4;      // a log no game writes (see the message), or one that changed while read

constexpr char kDefaultLogName[] = "pacemark.txt";
constexpr char kDefaultPictureName[] = "pacemark-report.svg";
extern const char kReportUsage[];

// Where the program's text goes: the console in the program, strings in tests.
struct ReportConsole {
  void (*write)(void* context, bool error, std::string_view text);
  void* context;
};

// A console that writes to stdout and, for errors, stderr.
ReportConsole StandardConsole();

// Parsed command line; names are UTF-8 (the program reads its command line
// as UTF-16).
struct ReportOptions {
  std::string logName = kDefaultLogName;
  std::string pictureName = kDefaultPictureName;
  int32_t targetMilliFps = 0;  // from /t:rate, in thousandths; 0 = read the target from the log
  bool showHelp = false;
};

// Parses arguments[1..count-1]; on a bad argument writes the reason to
// console and returns false.
bool ParseReportArguments(int count, const char* const arguments[], ReportOptions* options, ReportConsole console);

// Runs the program; returns one of the exit codes above.
int RunReport(int count, const char* const arguments[], ReportConsole console);
