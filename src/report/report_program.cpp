#include "report_program.h"

#include <windows.h>
#include <io.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fallback_record.h"
#include "frame_log.h"
#include "frame_stats.h"
#include "rate_text.h"
#include "summary_text.h"
#include "svg_report.h"

const char kReportUsage[] =
    "Usage: pacemark-report [/t:fps] [log [picture]]\n"
    "  Reads Pacemark's frame log (default pacemark.txt in the current folder),\n"
    "  prints a summary and writes a picture of every frame as SVG\n"
    "  (default pacemark-report.svg), to open in a web browser.\n"
    "  /t:fps  the frame rate to compare with, 1 to 1000, up to three\n"
    "          decimals (/t:59.94); without it the target is read from the log\n"
    "  /?      this text\n";

namespace {

constexpr char kProgram[] = "pacemark-report";
constexpr size_t kReadChunk = 1 << 20;

// UTF-16 from the report's UTF-8 text (its arguments as typed, its messages).
std::wstring Widen(std::string_view utf8) {
  if (utf8.empty()) return {};
  const int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  if (length <= 0) return {};
  std::wstring wide(static_cast<size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), length);
  return wide;
}

// On a console as UTF-16, so that every name shows as it is; to a pipe or a
// file in the ANSI code page, as ever.
void WriteStandard(void*, bool error, std::string_view text) {
  // Flushing keeps messages and summary in order on one console.
  FILE* stream = error ? stderr : stdout;
  std::fflush(error ? stdout : stderr);
  std::fflush(stream);
  const std::wstring wide = Widen(text);
  const HANDLE handle = GetStdHandle(error ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE);
  DWORD mode = 0;
  if (handle != nullptr && handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode)) {
    size_t at = 0;
    for (DWORD written = 0; at < wide.size(); at += written) {
      if (!WriteConsoleW(handle, wide.data() + at, static_cast<DWORD>(wide.size() - at), &written, nullptr) ||
          written == 0)
        break;
    }
    if (at != 0 || wide.empty()) return;
  }
  const int length =
      WideCharToMultiByte(CP_ACP, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
  std::string bytes(length > 0 ? static_cast<size_t>(length) : 0, '\0');
  WideCharToMultiByte(CP_ACP, 0, wide.data(), static_cast<int>(wide.size()), bytes.data(), length, nullptr, nullptr);
  std::fwrite(bytes.data(), 1, bytes.size(), stream);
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

// What the hook library's companion file beside the log says about why it
// fell back (its first line, printable ASCII); empty when there is no file
// or nothing fell back.
std::string FallbackOf(std::string_view logName) {
  const std::string folder(logName.substr(0, logName.size() - BaseName(logName).size()));
  FILE* file = std::fopen((folder + kFallbackFileName).c_str(), "rb");
  if (!file) return {};
  char text[kFallbackLineBufferSize];
  const size_t length = std::fread(text, 1, sizeof text, file);
  std::fclose(file);
  std::string line;
  for (size_t i = 0; i < length && text[i] != '\r' && text[i] != '\n'; ++i) {
    line += text[i] >= 0x20 && text[i] < 0x7F ? text[i] : '?';
  }
  const FallbackRecord none = {};
  char noneLine[kFallbackLineBufferSize];
  const int noneLength = FormatFallbackLine(none, noneLine);
  if (noneLength > 0 && line + "\n" == std::string(noneLine, static_cast<size_t>(noneLength))) return {};
  return line;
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

struct HandleCloser {
  void operator()(HANDLE handle) const { CloseHandle(handle); }
};

// The full path as Windows resolves it for a file's name, for comparing
// names without case; empty when it cannot be had.
std::wstring FullPath(const std::string& name) {
  const std::wstring relative = Widen(name);
  if (relative.empty()) return {};
  const DWORD size = GetFullPathNameW(relative.c_str(), 0, nullptr, nullptr);
  if (size == 0) return {};
  std::wstring full(size, L'\0');
  const DWORD length = GetFullPathNameW(relative.c_str(), size, full.data(), nullptr);
  if (length == 0 || length >= size) return {};
  full.resize(length);
  // Opening a file ignores trailing dots and blanks of its name.
  while (!full.empty() && (full.back() == L'.' || full.back() == L' ')) full.pop_back();
  return full;
}

// Whether the picture's name leads to the open log's own file, however it is
// spelt: relative or full, in another case, with "..", trailing dots or
// blanks, another drive's view of the folder, or another link to the file.
bool PictureIsLog(FILE* log, const std::string& logName, const std::string& pictureName) {
  BY_HANDLE_FILE_INFORMATION logFile;
  const HANDLE logHandle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(log)));
  const bool logKnown = logHandle != INVALID_HANDLE_VALUE && GetFileInformationByHandle(logHandle, &logFile);
  // Access 0 asks for the file's identity only; backup semantics opens folders too.
  std::unique_ptr<void, HandleCloser> picture(CreateFileW(Widen(pictureName).c_str(), 0,
                                                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                                          nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (picture.get() == INVALID_HANDLE_VALUE) {
    picture.release();
    const DWORD error = GetLastError();
    // A picture that does not exist yet is no file at all, let alone the log.
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return false;
  } else {
    BY_HANDLE_FILE_INFORMATION pictureFile;
    if (logKnown && GetFileInformationByHandle(picture.get(), &pictureFile)) {
      return logFile.dwVolumeSerialNumber == pictureFile.dwVolumeSerialNumber &&
             logFile.nFileIndexHigh == pictureFile.nFileIndexHigh && logFile.nFileIndexLow == pictureFile.nFileIndexLow;
    }
  }
  // The files' identities are not to be had: their names as Windows resolves them.
  const std::wstring logPath = FullPath(logName);
  const std::wstring picturePath = FullPath(pictureName);
  return !logPath.empty() &&
         CompareStringOrdinal(logPath.c_str(), static_cast<int>(logPath.size()), picturePath.c_str(),
                              static_cast<int>(picturePath.size()), TRUE) == CSTR_EQUAL;
}

// Whether the log can be read twice from its start: a file on a disk, not a
// pipe, a console or a device.
bool LogIsSeekable(FILE* log) {
  const HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(log)));
  return handle != INVALID_HANDLE_VALUE && GetFileType(handle) == FILE_TYPE_DISK;
}

// A copy of what the log gives until its end, in a temporary file that goes
// away once closed, for the readings that start again from the beginning;
// null with the reason in *why when it cannot be made.
FILE* SpoolLog(FILE* log, std::string* why) {
  char folder[MAX_PATH + 1];
  char name[MAX_PATH + 1];
  const DWORD length = GetTempPathA(sizeof folder, folder);
  if (length == 0 || length >= sizeof folder || GetTempFileNameA(folder, "pmr", 0, name) == 0) {
    *why = "no temporary file could be made for it (error " + std::to_string(GetLastError()) + ")";
    return nullptr;
  }
  const HANDLE file = CreateFileA(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                  FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    *why = "no temporary file could be made for it (error " + std::to_string(GetLastError()) + ")";
    DeleteFileA(name);
    return nullptr;
  }
  const int descriptor = _open_osfhandle(reinterpret_cast<intptr_t>(file), 0);
  FILE* copy = descriptor >= 0 ? _fdopen(descriptor, "w+b") : nullptr;
  if (copy == nullptr) {
    if (descriptor >= 0) {
      _close(descriptor);
    } else {
      CloseHandle(file);
    }
    *why = "no temporary file could be made for it";
    return nullptr;
  }
  // From the handle, which nothing has read from yet: a pipe's writer that
  // has gone is its end, however the system words it.
  const HANDLE source = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(log)));
  std::vector<char> chunk(kReadChunk);
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(source, chunk.data(), static_cast<DWORD>(chunk.size()), &got, nullptr)) {
      const DWORD error = GetLastError();
      if (error == ERROR_BROKEN_PIPE || error == ERROR_PIPE_NOT_CONNECTED || error == ERROR_HANDLE_EOF) break;
      *why = "it could not be read to its end (error " + std::to_string(error) + ")";
      std::fclose(copy);
      return nullptr;
    }
    if (got == 0) break;
    if (std::fwrite(chunk.data(), 1, got, copy) != got) {
      *why = std::string("its temporary copy could not be written: ") + std::strerror(errno);
      std::fclose(copy);
      return nullptr;
    }
  }
  if (std::fflush(copy) != 0) {
    *why = std::string("its temporary copy could not be written: ") + std::strerror(errno);
    std::fclose(copy);
    return nullptr;
  }
  std::rewind(copy);
  return copy;
}

// Feeds the first bytes of the log to reader (the size its count of lines
// saw, so that a log still being written reads the same each time); returns
// false in *failed on a read error.
void FeedLog(FILE* file, int64_t bytes, LogReader* reader, bool* failed) {
  std::vector<char> chunk(kReadChunk);
  for (int64_t fed = 0; fed < bytes;) {
    const size_t wanted = static_cast<size_t>(std::min<int64_t>(bytes - fed, static_cast<int64_t>(chunk.size())));
    const size_t got = std::fread(chunk.data(), 1, wanted, file);
    if (got == 0) break;
    reader->Feed(std::string_view(chunk.data(), got));
    fed += static_cast<int64_t>(got);
  }
  reader->Finish();
  *failed = std::ferror(file) != 0;
}

// Reads the log from its start for its lines, counted as LogReader counts
// them (a last line without line end too); returns them, the bytes in *bytes.
int64_t CountLines(FILE* file, int64_t* bytes, bool* failed) {
  std::vector<char> chunk(kReadChunk);
  int64_t lines = 0;
  int64_t size = 0;
  char last = '\n';
  size_t got;
  while ((got = std::fread(chunk.data(), 1, chunk.size(), file)) > 0) {
    lines += std::count(chunk.data(), chunk.data() + got, '\n');
    last = chunk[got - 1];
    size += static_cast<int64_t>(got);
  }
  *bytes = size;
  *failed = std::ferror(file) != 0;
  return lines + (last != '\n' ? 1 : 0);
}

// The main reading: the frames' target, unless it was given, their tally, and
// the picture's columns for the number of frames expected.
class TallyPass final : public FrameSink {
 public:
  TallyPass(int32_t givenMilliFps, int64_t expectedFrames)
      : plot(expectedFrames), givenTargetMs_(givenMilliFps > 0 ? TargetMsForMilliFps(givenMilliFps) : 0) {}
  void Take(const FrameRecord& frame) override {
    plot.Add(frame);
    if (givenTargetMs_ > 0) {
      tally.Add(frame, givenTargetMs_);
    } else {
      target.Add(frame);
      tally.Add(frame, target.currentTargetMs());
    }
  }
  TargetReader target;
  FrameTally tally;
  FramePlot plot;

 private:
  int32_t givenTargetMs_;
};

// A reading for the picture's columns alone, once the number of frames is known.
class PlotPass final : public FrameSink {
 public:
  explicit PlotPass(int64_t frames) : plot(frames) {}
  void Take(const FrameRecord& frame) override { plot.Add(frame); }
  FramePlot plot;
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
        int32_t milliFps = 0;
        if (!ReadMilliRate(name + 2, &milliFps)) {
          Complain(console, Format("bad target rate in %s: give frames per second, 1 to %d with up to three "
                                   "decimals, as in /t:30 or /t:59.94",
                                   argument, static_cast<int>(kMaxCapMilliFps / kMilliPerFps)));
          return false;
        }
        options->targetMilliFps = milliFps;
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

  std::unique_ptr<FILE, FileCloser> log(_wfopen(Widen(logName).c_str(), L"rb"));
  if (!log) {
    Complain(console, Format("cannot open the log %s: %s", logName.c_str(), std::strerror(errno)));
    return kExitNoFrames;
  }
  if (PictureIsLog(log.get(), logName, options.pictureName)) {
    Complain(console, "the picture " + options.pictureName + " would overwrite the log " + logName +
                          "; give another picture name");
    return kExitBadCommandLine;
  }
  // A pipe (or any source that cannot start again) is read once, into a copy
  // that the readings below can start again from.
  if (!LogIsSeekable(log.get())) {
    std::string why;
    FILE* copy = SpoolLog(log.get(), &why);
    if (copy == nullptr) {
      Complain(console,
               Format("cannot read the log %s: it is no file on a disk, and %s", logName.c_str(), why.c_str()));
      return kExitNoFrames;
    }
    log.reset(copy);
  }

  // Memory must not grow with the log, and the picture's columns depend on the
  // number of frames: so a quick count of the lines first, then the reading of
  // every frame, whose columns are right when every line was a frame (as in
  // any log the hook wrote); else one more reading for the columns alone.
  bool countFailed = false;
  int64_t logBytes = 0;
  const int64_t lines = CountLines(log.get(), &logBytes, &countFailed);
  TallyPass first(options.targetMilliFps, lines);
  LogReader reader(&first);
  std::rewind(log.get());
  bool readFailed = false;
  FeedLog(log.get(), logBytes, &reader, &readFailed);
  if (countFailed || readFailed) {
    Complain(console, Format("%s: reading stopped after line %lld: %s", logName.c_str(),
                             static_cast<long long>(reader.lineCount()), std::strerror(errno)));
  }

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

  const int64_t frames = reader.frameCount();
  if (frames == 0) {
    if (reader.lineCount() == 0) {
      Complain(console, Format("the log %s is empty: no frame was logged (log with Pacemark's /l:ON; the log is "
                               "complete once the game has ended)",
                               logName.c_str()));
    } else {
      Complain(console, Format("no frame could be read from %s: none of its %lld %s is a log line", logName.c_str(),
                               static_cast<long long>(reader.lineCount()), reader.lineCount() == 1 ? "line" : "lines"));
    }
    return kExitNoFrames;
  }
  if (first.target.overflowed()) {
    Complain(console, Format("the target of %s changes more than %lu times, more than hotkeys do; give it with /t:fps",
                             logName.c_str(), static_cast<unsigned long>(TargetReader::kMostSegments)));
    return kExitLogRefused;
  }

  if (first.tally.overflowed()) {
    Complain(console,
             Format("%s holds more than %lu different times below %lld ms or from %lld ms on, more than a "
                    "game's log does; it cannot be reported",
                    logName.c_str(), static_cast<unsigned long>(ValueCounts::kMostSparseValues),
                    static_cast<long long>(ValueCounts::kDenseLow), static_cast<long long>(ValueCounts::kDenseHigh)));
    return kExitLogRefused;
  }

  const TargetTrack target = options.targetMilliFps > 0 ? FixedTarget(options.targetMilliFps) : first.target.Finish();
  bool changed = reader.lineCount() != lines;
  PlotPass second(frames);
  if (!changed && frames != lines) {
    LogReader again(&second);
    std::rewind(log.get());
    FeedLog(log.get(), logBytes, &again, &readFailed);
    changed = readFailed || again.frameCount() != frames;
  }
  log.reset();
  if (changed) {
    Complain(console,
             Format("the log %s changed while it was read; report it once the game has ended", logName.c_str()));
    return kExitLogRefused;
  }
  const FramePlot& plot = frames == lines ? first.plot : second.plot;
  const FrameSummary summary = first.tally.Summary();
  std::string text = FormatSummary(logName, summary, target);
  if (reader.badLineCount() > 0) {
    text += Format("  Lines skipped       %lld of %lld, see above\n", static_cast<long long>(reader.badLineCount()),
                   static_cast<long long>(reader.lineCount()));
  }
  const std::string fallback = FallbackOf(logName);
  if (!fallback.empty()) text += "  Hook library        " + fallback + "\n";
  Say(console, text);

  const std::string picture = RenderSvgReport(BaseName(logName), first.tally, plot, summary, target);
  FILE* file = _wfopen(Widen(options.pictureName).c_str(), L"wb");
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
