#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "fallback_record.h"
#include "frame_stats.h"
#include "log_line.h"
#include "report_program.h"
#include "test_support.h"
#include "value_counts.h"

namespace {

void WriteFile(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream content;
  content << in.rdbuf();
  return content.str();
}

bool Exists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

struct ProgramRun {
  int exitCode;
  std::string out;
  std::string err;
};

void Collect(void* context, bool error, std::string_view text) {
  ProgramRun* run = static_cast<ProgramRun*>(context);
  (error ? run->err : run->out).append(text);
}

ProgramRun RunWith(std::vector<std::string> arguments) {
  arguments.insert(arguments.begin(), "pacemark-report");
  std::vector<const char*> pointers;
  for (const std::string& argument : arguments) pointers.push_back(argument.c_str());
  ProgramRun run{};
  run.exitCode = RunReport(static_cast<int>(pointers.size()), pointers.data(), ReportConsole{Collect, &run});
  return run;
}

constexpr char kGood[] = "Real Frame Time: 3, Sleep Time: 30, Real Sleep Time: 31\r\n";

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The process's current folder, changed for the life of the object.
class CurrentFolder {
 public:
  explicit CurrentFolder(const std::string& folder) {
    char previous[MAX_PATH];
    GetCurrentDirectoryA(sizeof previous, previous);
    previous_ = previous;
    SetCurrentDirectoryA(folder.c_str());
  }
  ~CurrentFolder() { SetCurrentDirectoryA(previous_.c_str()); }

 private:
  std::string previous_;
};

// Under wine, the path through drive Z: (the Unix root) to a file on another drive; empty elsewhere.
std::string UnixRootPath(const std::string& path) {
  using UnixName = char*(__cdecl*)(const wchar_t*);
  const auto unixName = reinterpret_cast<UnixName>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "wine_get_unix_file_name")));
  if (!unixName) return "";
  std::wstring wide(path.begin(), path.end());
  char* name = unixName(wide.c_str());
  if (!name) return "";
  std::string result = "Z:" + std::string(name);
  HeapFree(GetProcessHeap(), 0, name);
  for (char& c : result) c = c == '/' ? '\\' : c;
  return result;
}

}  // namespace

TEST(RunReport, GoodLogPrintsTheSummaryAndWritesThePicture) {
  TempFolder folder;
  WriteFile(folder.Path("pacemark.txt"), std::string(kGood) + kGood);
  const ProgramRun run = RunWith({folder.Path("pacemark.txt"), folder.Path("out.svg")});
  EXPECT_EQ(run.exitCode, kExitReported);
  EXPECT_EQ(run.err, "");
  EXPECT_TRUE(Has(run.out, "pacemark.txt: 2 frames over 0.07 s\n")) << run.out;
  EXPECT_TRUE(Has(run.out, "Picture: " + folder.Path("out.svg") + "\n")) << run.out;
  const std::string svg = ReadFile(folder.Path("out.svg"));
  EXPECT_TRUE(Has(svg, "<title>pacemark.txt: 2 frames over 0.07 s</title>"));  // the name without its folder
  EXPECT_TRUE(Has(svg, "</svg>\n"));
}

// The hook library's companion file beside the log says why it fell back:
// printed when it names a fallback, not when it says none or is missing.
TEST(RunReport, FallbackBesideTheLogIsPrinted) {
  FallbackRecord refused = {};
  memcpy(refused.refusedStage, "CreateDXGIFactory2", sizeof "CreateDXGIFactory2");
  refused.refusedCode = ERROR_INVALID_BLOCK;
  refused.frameTextFallback = static_cast<uint8_t>(FrameTextFallback::kFormat);
  FallbackRecord textOnly = {};
  textOnly.frameTextFallback = static_cast<uint8_t>(FrameTextFallback::kTableFull);
  struct Row {
    const char* name;
    const FallbackRecord* record;  // null: no companion file
    const char* shown;             // null: no line
  } rows[] = {
      {"a refused stage", &refused,
       "  Hook library        refused stage: CreateDXGIFactory2 (Latchkit code 9); frame text fallback: format\n"},
      {"a frame-text fallback", &textOnly, "  Hook library        refused stage: none; frame text fallback: table full\n"},
      {"nothing fell back", nullptr, nullptr},
  };
  const FallbackRecord none = {};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TempFolder folder;
    WriteFile(folder.Path("pacemark.txt"), std::string(kGood) + kGood);
    char line[kFallbackLineBufferSize];
    const int length = FormatFallbackLine(row.record ? *row.record : none, line);
    ASSERT_GT(length, 0);
    WriteFile(folder.Path(kFallbackFileName), std::string(line, static_cast<size_t>(length)));
    const ProgramRun run = RunWith({folder.Path("pacemark.txt"), folder.Path("out.svg")});
    EXPECT_EQ(run.exitCode, kExitReported);
    if (row.shown) {
      EXPECT_TRUE(Has(run.out, row.shown)) << run.out;
    } else {
      EXPECT_FALSE(Has(run.out, "Hook library")) << run.out;
    }
  }
  // A stage's name that is not text, from a record anyone may write, shows cut.
  FallbackRecord hostile = {};
  memset(hostile.refusedStage, 'x', sizeof hostile.refusedStage);  // no terminator
  hostile.refusedStage[5] = '\x01';
  hostile.frameTextFallback = 200;
  char line[kFallbackLineBufferSize];
  const int length = FormatFallbackLine(hostile, line);
  EXPECT_EQ(std::string(line, static_cast<size_t>(length)),
            "refused stage: xxxxx (Latchkit code 0); frame text fallback: unknown\n");
}

// Writes 1000 log lines into the pipe once a reader is there.
DWORD WINAPI WriteLogIntoPipe(LPVOID context) {
  const HANDLE pipe = static_cast<HANDLE>(context);
  if (!ConnectNamedPipe(pipe, nullptr) && GetLastError() != ERROR_PIPE_CONNECTED) return 1;
  for (int i = 0; i < 1000; ++i) {
    DWORD written = 0;
    if (!::WriteFile(pipe, kGood, sizeof kGood - 1, &written, nullptr)) return 2;
  }
  // Gone as a game's writer goes: what is written stays to be read.
  FlushFileBuffers(pipe);
  CloseHandle(pipe);
  return 0;
}

// A log from a pipe is read whole, as a file is, though it cannot be read twice.
TEST(RunReport, LogFromAPipeIsReadAsALog) {
  TempFolder folder;
  const std::string pipeName = "\\\\.\\pipe\\pacemark-report-" + std::to_string(GetCurrentProcessId());
  const HANDLE pipe =
      CreateNamedPipeA(pipeName.c_str(), PIPE_ACCESS_OUTBOUND, PIPE_TYPE_BYTE | PIPE_WAIT, 1, 4096, 4096, 0, nullptr);
  ASSERT_NE(pipe, INVALID_HANDLE_VALUE);
  HANDLE writer = CreateThread(nullptr, 0, WriteLogIntoPipe, pipe, 0, nullptr);
  ASSERT_NE(writer, nullptr);
  const ProgramRun run = RunWith({pipeName, folder.Path("out.svg")});
  EXPECT_EQ(WaitForSingleObject(writer, 10000), WAIT_OBJECT_0);
  CloseHandle(writer);
  EXPECT_EQ(run.exitCode, kExitReported) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_TRUE(Has(run.out, ": 1000 frames over ")) << run.out;
  EXPECT_TRUE(Has(ReadFile(folder.Path("out.svg")), "</svg>\n"));
}

TEST(RunReport, LogsWithoutAFrameFailNamingTheReason) {
  TempFolder folder;
  WriteFile(folder.Path("empty.txt"), "");
  WriteFile(folder.Path("noise.txt"), "hello\r\nReal Frame Time: 3, Sle\r\n");
  const struct {
    const char* label;
    std::string log;
    std::vector<std::string> messages;
  } cases[] = {
      {"missing", folder.Path("missing.txt"), {"cannot open the log " + folder.Path("missing.txt") + ": "}},
      {"empty", folder.Path("empty.txt"), {"the log " + folder.Path("empty.txt") + " is empty"}},
      {"no log line",
       folder.Path("noise.txt"),
       {folder.Path("noise.txt") + " line 1: not a log line, skipped: \"hello\"",
        folder.Path("noise.txt") + " line 2: cut short, skipped: \"Real Frame Time: 3, Sle\"",
        "no frame could be read from " + folder.Path("noise.txt") + ": none of its 2 lines is a log line"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string picture = folder.Path(std::string(c.label) + ".svg");
    const ProgramRun run = RunWith({c.log, picture});
    EXPECT_EQ(run.exitCode, kExitNoFrames);
    for (const std::string& message : c.messages) EXPECT_TRUE(Has(run.err, "pacemark-report: " + message)) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_FALSE(Exists(picture));
  }
}

TEST(RunReport, BadLinesAreNamedAndTheGoodOnesStillCount) {
  TempFolder folder;
  const std::string log = std::string(kGood) + "Real Frame Time: 3, Sleep Ti\r\n" + kGood + "\x01\x02 binary\r\n" +
                          "Real Frame Time: 3, Sleep Time: 30, Real Sleep Time: 4294967296\r\n" + kGood +
                          "Real Frame Time: 4, Sleep Time: 29, Real Sleep Time: 3";
  WriteFile(folder.Path("mixed.txt"), log);
  const ProgramRun run = RunWith({folder.Path("mixed.txt"), folder.Path("mixed.svg")});
  EXPECT_EQ(run.exitCode, kExitReported);
  const std::string name = folder.Path("mixed.txt");
  for (const std::string& message :
       {name + " line 2: cut short, skipped: \"Real Frame Time: 3, Sleep Ti\"\n",
        name + " line 4: not a log line, skipped: \"?? binary\"\n",
        name + " line 5: number too large for 32 bits, skipped: \"Real Frame Time: 3, Sleep Time: 30, Real Sleep "
               "Time: 4294967296\"\n",
        name + " line 7: no line end, used as it is (its last number may be cut short)\n"}) {
    EXPECT_TRUE(Has(run.err, "pacemark-report: " + message)) << run.err;
  }
  EXPECT_TRUE(Has(run.out, "mixed.txt: 4 frames over ")) << run.out;
  EXPECT_TRUE(Has(run.out, "  Lines skipped       3 of 7, see above\n")) << run.out;
  EXPECT_TRUE(Exists(folder.Path("mixed.svg")));
}

TEST(RunReport, ManyBadLinesAreSummedUpAfterTheFirst) {
  TempFolder folder;
  std::string log;
  for (int i = 0; i < 100; ++i) log += std::string(kGood) + "noise\r\n";
  WriteFile(folder.Path("noisy.txt"), log);
  const ProgramRun run = RunWith({folder.Path("noisy.txt"), folder.Path("noisy.svg")});
  EXPECT_EQ(run.exitCode, kExitReported);
  EXPECT_TRUE(Has(run.err, "noisy.txt line 40: not a log line")) << run.err;
  EXPECT_FALSE(Has(run.err, "noisy.txt line 42:")) << run.err;
  EXPECT_TRUE(Has(run.err, "noisy.txt: 80 more bad lines skipped, the last at line 200\n")) << run.err;
}

TEST(RunReport, DefaultNamesAreInTheCurrentFolder) {
  TempFolder folder;
  char previous[MAX_PATH];
  GetCurrentDirectoryA(sizeof previous, previous);
  ASSERT_TRUE(SetCurrentDirectoryA(folder.Path("").c_str()));
  WriteFile("pacemark.txt", kGood);
  const ProgramRun run = RunWith({});
  const bool pictureWritten = Exists("pacemark-report.svg");
  SetCurrentDirectoryA(previous);
  EXPECT_EQ(run.exitCode, kExitReported) << run.err;
  EXPECT_TRUE(pictureWritten);
  EXPECT_TRUE(Has(run.out, "pacemark.txt: 1 frame over 0.03 s\n")) << run.out;
}

TEST(RunReport, TargetOptionOverridesTheLog) {
  TempFolder folder;
  WriteFile(folder.Path("log.txt"), kGood);
  for (const char* option : {"/t:60", "-T:60", "/t=60"}) {
    SCOPED_TRACE(option);
    const ProgramRun run = RunWith({option, folder.Path("log.txt"), folder.Path("log.svg")});
    EXPECT_EQ(run.exitCode, kExitReported) << run.err;
    EXPECT_TRUE(Has(run.out, "  Target frame time   16 ms (60 fps, given with /t)\n")) << run.out;
    EXPECT_TRUE(Has(run.out, "by more than 1 ms: 1 frame (100.00 %), by more than 5 ms: 1 (100.00 %)")) << run.out;
  }
}

// The rate asked with /c: shows as asked, in the summary and in the picture.
TEST(RunReport, TargetOptionTakesTheRateAsAsked) {
  TempFolder folder;
  WriteFile(folder.Path("log.txt"), kGood);
  for (const auto& [option, shown] :
       {std::pair{"/t:59.94", "16 ms (59.94 fps, given with /t)"}, std::pair{"/t:141", "7 ms (141 fps, given with /t)"},
        std::pair{"/t:119.880", "8 ms (119.88 fps, given with /t)"}}) {
    SCOPED_TRACE(option);
    const ProgramRun run = RunWith({option, folder.Path("log.txt"), folder.Path("log.svg")});
    EXPECT_EQ(run.exitCode, kExitReported) << run.err;
    EXPECT_TRUE(Has(run.out, std::string("  Target frame time   ") + shown + "\n")) << run.out;
    EXPECT_TRUE(Has(ReadFile(folder.Path("log.svg")), shown));
  }
}

TEST(RunReport, HelpPrintsTheUsage) {
  for (const char* option : {"/?", "-h", "--help", "/H"}) {
    SCOPED_TRACE(option);
    const ProgramRun run = RunWith({option});
    EXPECT_EQ(run.exitCode, kExitReported);
    EXPECT_EQ(run.out, kReportUsage);
  }
}

TEST(RunReport, BadCommandLinesAreRefusedBeforeAnythingIsRead) {
  TempFolder folder;
  WriteFile(folder.Path("log.txt"), kGood);
  const std::string log = folder.Path("log.txt");
  const struct {
    const char* label;
    std::vector<std::string> arguments;
    std::string message;
  } cases[] = {
      {"rate 0", {"/t:0", log}, "bad target rate in /t:0"},
      {"rate too high", {"/t:1001", log}, "bad target rate in /t:1001"},
      {"rate too fine", {"/t:59.9401", log}, "bad target rate in /t:59.9401"},
      {"rate below 1", {"/t:0.5", log}, "bad target rate in /t:0.5"},
      {"rate not a number", {"/t:fast", log}, "bad target rate in /t:fast"},
      {"rate missing", {"/t:", log}, "bad target rate in /t:"},
      {"unknown option", {"/x", log}, "unknown option /x"},
      {"three names", {log, folder.Path("a.svg"), folder.Path("b.svg")}, "too many names: "},
      {"picture over the log", {log, log}, "the picture would overwrite the log"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const ProgramRun run = RunWith(c.arguments);
    EXPECT_EQ(run.exitCode, kExitBadCommandLine);
    EXPECT_TRUE(Has(run.err, "pacemark-report: " + c.message)) << run.err;
    EXPECT_EQ(run.out, "");
  }
  EXPECT_EQ(ReadFile(log), kGood);
}

TEST(RunReport, PictureIsNeverTheLogHoweverItIsSpelt) {
  TempFolder folder;
  const std::string log = folder.Path("pacemark.txt");
  WriteFile(log, kGood);
  ASSERT_TRUE(MakeDirs(folder.Path("adir")));
  ASSERT_TRUE(CreateHardLinkA(folder.Path("linked.txt").c_str(), log.c_str(), nullptr));
  std::string upper = log;
  for (char& c : upper) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  const CurrentFolder inFolder(folder.path());
  struct Case {
    std::string label;
    std::string log;
    std::string picture;
  };
  std::vector<Case> cases = {
      {"dot and backslash", "pacemark.txt", ".\\pacemark.txt"},
      {"dot and slash", "pacemark.txt", "./pacemark.txt"},
      {"trailing dot", "pacemark.txt", "pacemark.txt."},
      {"trailing blank", "pacemark.txt", "pacemark.txt "},
      {"trailing dots and blanks", "pacemark.txt", "pacemark.txt. . "},
      {"into a folder and back", "pacemark.txt", "adir\\..\\pacemark.txt"},
      {"full path in other case", "pacemark.txt", upper},
      {"full log, relative picture", log, "PaceMark.Txt"},
      {"doubled and mixed separators", log, folder.path() + "//.\\\\pacemark.txt"},
      {"extended-length path", "pacemark.txt", "\\\\?\\" + log},
      {"another link to the file", "pacemark.txt", "linked.txt"},
  };
  const std::string throughRoot = UnixRootPath(log);
  if (!throughRoot.empty()) cases.push_back({"through another drive", "pacemark.txt", throughRoot});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label + ": " + c.log + " and " + c.picture);
    const ProgramRun run = RunWith({c.log, c.picture});
    EXPECT_EQ(run.exitCode, kExitBadCommandLine);
    EXPECT_TRUE(Has(run.err, "pacemark-report: the picture " + c.picture + " would overwrite the log " + c.log))
        << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(ReadFile(log), kGood);
  }
  // A copy of the log is another file, and the picture may replace it.
  WriteFile(folder.Path("copy.txt"), kGood);
  EXPECT_EQ(RunWith({"pacemark.txt", "copy.txt"}).exitCode, kExitReported);
  EXPECT_EQ(ReadFile(log), kGood);
}

TEST(RunReport, LogsNoGameWritesAreRefusedWithTheReason) {
  std::string distinctTimes, flippingTarget;
  char line[kLogLineBufferSize];
  for (int32_t i = 0; i <= static_cast<int32_t>(ValueCounts::kMostSparseValues); ++i) {
    distinctTimes.append(line, static_cast<size_t>(FormatLogLine({3, 30, 100000 + i}, line)));
  }
  for (size_t i = 0; i <= TargetReader::kMostSegments + 1; ++i) {
    flippingTarget.append(line, static_cast<size_t>(FormatLogLine({3, i % 2 ? 13 : 30, 30}, line)));
  }
  const struct {
    const char* label;
    const std::string& log;
    const char* message;
  } cases[] = {
      {"more different long times than the counts hold", distinctTimes, "holds more than 65536 different times"},
      {"a target changed at every frame", flippingTarget, "changes more than 65536 times"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    TempFolder folder;
    WriteFile(folder.Path("pacemark.txt"), c.log);
    const ProgramRun run = RunWith({folder.Path("pacemark.txt"), folder.Path("out.svg")});
    EXPECT_EQ(run.exitCode, kExitLogRefused);
    EXPECT_TRUE(Has(run.err, "pacemark-report: ")) << run.err;
    EXPECT_TRUE(Has(run.err, c.message)) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_FALSE(Exists(folder.Path("out.svg")));
  }
}

TEST(RunReport, LinesThatAreNoFramesLeaveThePictureAsWithoutThem) {
  // Long enough for columns, whose frames the count of frames sets, not of lines.
  std::string clean, noisy;
  char line[kLogLineBufferSize];
  for (int32_t i = 0; i < 3000; ++i) {
    const int length = FormatLogLine({i % 40, 33 - i % 30, 33 - i % 30 + i % 3}, line);
    clean.append(line, static_cast<size_t>(length));
    noisy.append(line, static_cast<size_t>(length));
    if (i % 700 == 0) noisy += "not a frame\n";
  }
  TempFolder cleanFolder, noisyFolder;
  WriteFile(cleanFolder.Path("pacemark.txt"), clean);
  WriteFile(noisyFolder.Path("pacemark.txt"), noisy);
  const ProgramRun cleanRun = RunWith({cleanFolder.Path("pacemark.txt"), cleanFolder.Path("out.svg")});
  const ProgramRun noisyRun = RunWith({noisyFolder.Path("pacemark.txt"), noisyFolder.Path("out.svg")});
  ASSERT_EQ(cleanRun.exitCode, kExitReported) << cleanRun.err;
  ASSERT_EQ(noisyRun.exitCode, kExitReported) << noisyRun.err;
  EXPECT_TRUE(Has(noisyRun.out, "Lines skipped       5 of 3005")) << noisyRun.out;
  EXPECT_EQ(ReadFile(noisyFolder.Path("out.svg")), ReadFile(cleanFolder.Path("out.svg")));
}

TEST(RunReport, PictureThatCannotBeWrittenFails) {
  TempFolder folder;
  WriteFile(folder.Path("log.txt"), kGood);
  const ProgramRun run = RunWith({folder.Path("log.txt"), folder.Path("no-such-folder\\out.svg")});
  EXPECT_EQ(run.exitCode, kExitPictureFailed);
  EXPECT_TRUE(Has(run.err, "pacemark-report: cannot write the picture ")) << run.err;
  EXPECT_FALSE(Has(run.out, "Picture:")) << run.out;
}

namespace {

std::wstring WideOf(const std::string& utf8) {
  std::wstring wide(utf8.size() + 1, L'\0');
  const int length = MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, wide.data(), static_cast<int>(wide.size()));
  wide.resize(length > 0 ? static_cast<size_t>(length - 1) : 0);
  return wide;
}

bool WriteWide(const std::string& utf8Path, const std::string& text) {
  HANDLE file = CreateFileW(WideOf(utf8Path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  const bool ok = ::WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) != FALSE;
  CloseHandle(file);
  return ok && written == text.size();
}

DWORD WideAttributes(const std::string& utf8Path) { return GetFileAttributesW(WideOf(utf8Path).c_str()); }

}  // namespace

// Names in any script (UTF-8 here, as the program hands its UTF-16 command
// line on) and paths longer than MAX_PATH through "\\?\": read, drawn, and
// a picture that is the log still refused.
TEST(RunReport, NamesInAnyScriptAndLongPaths) {
  TempFolder folder;
  std::string deep = "\\\\?\\" + folder.path();
  while (deep.size() < 300) deep += "\\" + std::string(60, 'd');
  const struct {
    const char* label;
    std::string folder;
    std::string log;
    std::string picture;
  } cases[] = {
      {"Cyrillic and an emoji", folder.Path("Игры 😀"), "журнал 😀.txt", "картинка.svg"},
      {"CJK and a combining accent", folder.Path("ゲーム 漢字"), "e\u0301.txt", "図.svg"},
      {"longer than MAX_PATH", deep, "pacemark.txt", "pacemark-report.svg"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Each level below the temporary folder (through "\\?\" where it is given).
    const std::wstring wideFolder = WideOf(c.folder);
    for (size_t at = WideOf(folder.path()).size() + 1; at != std::wstring::npos;) {
      at = wideFolder.find(L'\\', at + 1);
      CreateDirectoryW(wideFolder.substr(0, at).c_str(), nullptr);
    }
    ASSERT_NE(GetFileAttributesW(wideFolder.c_str()), INVALID_FILE_ATTRIBUTES);
    const std::string log = c.folder + "\\" + c.log;
    const std::string picture = c.folder + "\\" + c.picture;
    ASSERT_TRUE(WriteWide(log, std::string(kGood) + kGood));
    const ProgramRun run = RunWith({log, picture});
    EXPECT_EQ(run.exitCode, kExitReported) << run.err;
    EXPECT_TRUE(Has(run.out, c.log + ": 2 frames over 0.07 s\n")) << run.out;
    EXPECT_TRUE(Has(run.out, "Picture: " + picture + "\n")) << run.out;
    EXPECT_NE(WideAttributes(picture), INVALID_FILE_ATTRIBUTES);
    const ProgramRun refused = RunWith({log, c.folder + "\\.\\" + c.log});
    EXPECT_EQ(refused.exitCode, kExitBadCommandLine);
    EXPECT_TRUE(Has(refused.err, "would overwrite the log " + log)) << refused.err;
  }
}
