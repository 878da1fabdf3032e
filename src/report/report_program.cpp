#include "report_program.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "frame_log.h"
#include "frame_stats.h"
#include "summary_text.h"
#include "svg_report.h"

const char kReportUsage[] =
    "Usage: pacemark-report [/t:fps] [log [picture]]\n"
    "  Reads Pacemark's frame log (default pacemark.txt in the current folder),\n"
    "  prints a summary and writes a picture of every frame as SVG\n"
    "  (default pacemark-report.svg), to open in a web browser.\n"
    "  /t:fps  the frame rate to compare with, 1 to 1000; without it the\n"
    "          target is read from the log\n"
    "  /?      this text\n";

namespace {

constexpr char kProgram[] = "pacemark-report";
constexpr int32_t kHighestTargetFps = 1000;
constexpr size_t kReadChunk = 1 << 20;
// Log lines run about 56 bytes; reserving for them avoids regrowing a large vector.
constexpr long kBytesPerLine = 50;

void WriteStandard(void*, bool error, std::string_view text) {
  // Flushing keeps messages and summary in order on one console.
  FILE* stream = error ? stderr : stdout;
  std::fflush(error ? stdout : stderr);
  std::fwrite(text.data(), 1, text.size(), stream);
  std::fflush(stream);
}

void Say(ReportConsole console, const std::string& text) { console.write(console.context, false, text); }
void Complain(ReportConsole console, const std::string& text) {
  console.write(console.context, true, std::string(kProgram) + ": " + text + "\n");
}

bool IsOption(const char* argument, const char* name) {
  for (; *name; ++argument, ++name) {
    if ((*argument | 0x20) != *name) return false;  // ASCII letters only, either case
  }
  return *argument == '\0';
}

// Reads a whole decimal number of at most 7 digits; false for anything else.
bool ReadCount(const char* text, int32_t* value) {
  int32_t result = 0;
  int digits = 0;
  for (; *text; ++text, ++digits) {
    if (*text < '0' || *text > '9' || digits == 7) return false;
    result = result * 10 + (*text - '0');
  }
  *value = result;
  return digits > 0;
}

bool SameName(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i] >= 'A' && a[i] <= 'Z' ? static_cast<char>(a[i] | 0x20) : a[i];
    char y = b[i] >= 'A' && b[i] <= 'Z' ? static_cast<char>(b[i] | 0x20) : b[i];
    if (x == '/') x = '\\';
    if (y == '/') y = '\\';
    if (x != y) return false;
  }
  return true;
}

// The file's name without its folder, for the picture's title.
std::string_view BaseName(std::string_view path) {
  const size_t slash = path.find_last_of("/\\:");
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// A bad line's start as printable ASCII, quoted.
std::string Quoted(std::string_view text, bool cut) {
  std::string quoted = "\"";
  for (char c : text) quoted += c >= 0x20 && c < 0x7F ? c : '?';
  return quoted + (cut ? "...\"" : "\"");
}

struct FileCloser {
  void operator()(FILE* file) const { std::fclose(file); }
};

}  // namespace

ReportConsole StandardConsole() { return ReportConsole{WriteStandard, nullptr}; }

bool ParseReportArguments(int count, const char* const arguments[], ReportOptions* options, ReportConsole console) {
  int names = 0;
  for (int i = 1; i < count; ++i) {
    const char* argument = arguments[i];
    const bool optionLike = (argument[0] == '/' || argument[0] == '-') && argument[1] != '\0';
    if (optionLike) {
      const char* name = argument + 1;
      if (argument[0] == '-' && argument[1] == '-') ++name;
      if (IsOption(name, "?") || IsOption(name, "h") || IsOption(name, "help")) {
        options->showHelp = true;
        continue;
      }
      if ((name[0] | 0x20) == 't' && (name[1] == ':' || name[1] == '=')) {
        int32_t fps = 0;
        if (!ReadCount(name + 2, &fps) || fps < 1 || fps > kHighestTargetFps) {
          Complain(console, Format("bad target rate in %s: give frames per second, 1 to %d, as in /t:30", argument,
                                   kHighestTargetFps));
          return false;
        }
        options->targetFps = fps;
        continue;
      }
      // A Unix path given under wine is a name, not an option.
      if (argument[0] != '/' || std::strchr(argument + 1, '/') == nullptr) {
        Complain(console, Format("unknown option %s (try /?)", argument));
        return false;
      }
    }
    if (names == 2) {
      Complain(console, Format("too many names: %s (give a log and a picture at most; try /?)", argument));
      return false;
    }
    (names++ == 0 ? options->logName : options->pictureName) = argument;
  }
  if (!options->showHelp && SameName(options->logName, options->pictureName)) {
    Complain(console, "the picture would overwrite the log " + options->logName + "; give another picture name");
    return false;
  }
  return true;
}

int RunReport(int count, const char* const arguments[], ReportConsole console) {
  ReportOptions options;
  if (!ParseReportArguments(count, arguments, &options, console)) return kExitBadCommandLine;
  if (options.showHelp) {
    Say(console, kReportUsage);
    return kExitReported;
  }
  const std::string& logName = options.logName;

  LogReader reader;
  {
    std::unique_ptr<FILE, FileCloser> file(std::fopen(logName.c_str(), "rb"));
    if (!file) {
      Complain(console, Format("cannot open the log %s: %s", logName.c_str(), std::strerror(errno)));
      return kExitNoFrames;
    }
    if (std::fseek(file.get(), 0, SEEK_END) == 0) {
      const long size = std::ftell(file.get());
      if (size > 0) reader.frames().reserve(static_cast<size_t>(size / kBytesPerLine) + 1);
      std::rewind(file.get());
    }
    std::vector<char> chunk(kReadChunk);
    size_t got;
    while ((got = std::fread(chunk.data(), 1, chunk.size(), file.get())) > 0) {
      reader.Feed(std::string_view(chunk.data(), got));
    }
    if (std::ferror(file.get())) {
      Complain(console, Format("%s: reading stopped after line %lld: %s", logName.c_str(),
                               static_cast<long long>(reader.lineCount()), std::strerror(errno)));
    }
  }
  reader.Finish();

  for (const BadLine& bad : reader.badLines()) {
    const bool cut = bad.text.size() == LogReader::kBadLineTextLimit;
    std::string text = Format("%s line %lld: %s, skipped", logName.c_str(), static_cast<long long>(bad.lineNumber),
                              DescribeLineFault(bad.fault));
    if (bad.fault != LineFault::kEmpty) text += ": " + Quoted(bad.text, cut);
    Complain(console, text);
  }
  const int64_t unlisted = reader.badLineCount() - static_cast<int64_t>(reader.badLines().size());
  if (unlisted > 0) {
    Complain(console, Format("%s: %lld more bad lines skipped, the last at line %lld", logName.c_str(),
                             static_cast<long long>(unlisted), static_cast<long long>(reader.lastBadLine())));
  }
  if (reader.unendedLastLine() > 0) {
    Complain(console, Format("%s line %lld: no line end, used as it is (its last number may be cut short)",
                             logName.c_str(), static_cast<long long>(reader.unendedLastLine())));
  }

  const std::vector<FrameRecord>& frames = reader.frames();
  if (frames.empty()) {
    if (reader.lineCount() == 0) {
      Complain(console, Format("the log %s is empty: no frame was logged (log with Pacemark's /l:ON; the log is "
                               "complete once the game has ended)",
                               logName.c_str()));
    } else {
      Complain(console, Format("no frame could be read from %s: none of its %lld %s is a log line", logName.c_str(),
                               static_cast<long long>(reader.lineCount()),
                               reader.lineCount() == 1 ? "line" : "lines"));
    }
    return kExitNoFrames;
  }

  const TargetTrack target = options.targetFps > 0 ? FixedTarget(options.targetFps) : DeriveTarget(frames);
  const FrameSummary summary = Summarize(frames, target);
  std::string text = FormatSummary(logName, summary, target);
  if (reader.badLineCount() > 0) {
    text += Format("  Lines skipped       %lld of %lld, see above\n", static_cast<long long>(reader.badLineCount()),
                   static_cast<long long>(reader.lineCount()));
  }
  Say(console, text);

  const std::string picture = RenderSvgReport(BaseName(logName), frames, summary, target);
  FILE* file = std::fopen(options.pictureName.c_str(), "wb");
  if (!file) {
    Complain(console, Format("cannot write the picture %s: %s", options.pictureName.c_str(), std::strerror(errno)));
    return kExitPictureFailed;
  }
  const bool written = std::fwrite(picture.data(), 1, picture.size(), file) == picture.size();
  const int writeError = errno;
  const bool closed = std::fclose(file) == 0;
  if (!written || !closed) {
    Complain(console, Format("could not write all of the picture %s: %s", options.pictureName.c_str(),
                             std::strerror(written ? errno : writeError)));
    return kExitPictureFailed;
  }
  Say(console, "Picture: " + options.pictureName + "\n");
  return kExitReported;
}
