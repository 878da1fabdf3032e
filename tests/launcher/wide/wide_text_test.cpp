// Names and arguments in any script through the real launcher, under two
// ANSI code pages (wine takes the page from the locale of the process): the
// game reads its UTF-16 command line exactly as typed after its quoted full
// path, its 8-bit view is the system's own conversion, and the launcher's
// lines on a pipe are the ANSI bytes of the text.
#include <windows.h>
#include <shellapi.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dispatch64.h"
#include "launch_game.h"
#include "launcher_process.h"
#include "pacemark_renderers.h"
#include "wide_text.h"

using namespace launcher_test;

namespace {

std::wstring W(const std::string& utf8) { return Widen(utf8); }

std::string InCodePage(UINT codePage, const std::wstring& wide) {
  if (wide.empty()) return std::string();
  const int length =
      WideCharToMultiByte(codePage, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
  std::string bytes(length > 0 ? static_cast<size_t>(length) : 0, '\0');
  WideCharToMultiByte(codePage, 0, wide.data(), static_cast<int>(wide.size()), bytes.data(), length, nullptr, nullptr);
  return bytes;
}

bool FitsCodePage(UINT codePage, const std::wstring& wide) {
  BOOL lossy = FALSE;
  WideCharToMultiByte(codePage, WC_NO_BEST_FIT_CHARS, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr,
                      &lossy);
  return !lossy;
}

std::vector<std::string> SplitWide(const std::wstring& line) {
  std::vector<std::string> words;
  int count = 0;
  LPWSTR* split = CommandLineToArgvW(line.c_str(), &count);
  for (int i = 0; split != nullptr && i < count; ++i) words.push_back(Utf8(split[i]));
  LocalFree(split);
  return words;
}

struct GameReport {
  bool read = false;
  UINT codePage = 0;
  std::string wideLine;  // UTF-8
  std::vector<std::string> wideArgs;
  std::string narrowLine;  // ANSI bytes
  std::vector<std::string> narrowArgs;
};

GameReport ReadGameReport(const std::string& path) {
  GameReport report;
  const std::string bytes = ReadFileText(path);
  std::vector<std::string> strings;
  for (size_t at = 0; at < bytes.size();) {
    const size_t end = bytes.find('\0', at);
    if (end == std::string::npos) return report;
    strings.push_back(bytes.substr(at, end - at));
    at = end + 1;
  }
  size_t at = 0;
  auto next = [&]() { return at < strings.size() ? strings[at++] : std::string(); };
  report.codePage = static_cast<UINT>(std::stoul("0" + next()));
  const size_t wideCount = std::stoul("0" + next());
  report.wideLine = next();
  for (size_t i = 0; i < wideCount; ++i) report.wideArgs.push_back(next());
  const size_t narrowCount = std::stoul("0" + next());
  report.narrowLine = next();
  for (size_t i = 0; i < narrowCount; ++i) report.narrowArgs.push_back(next());
  report.read = at == strings.size() && !strings.empty();
  return report;
}

struct WideRun {
  bool finished = false;
  DWORD exitCode = 0;
  std::string output;  // the bytes on the pipe
};

// The launcher with a UTF-16 command line typed by the test, its output on a pipe.
WideRun RunWide(const std::wstring& launcher, const std::wstring& commandLine, const std::wstring& folder) {
  WideRun run;
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  HANDLE readEnd = nullptr, writeEnd = nullptr;
  if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0)) return run;
  SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
  HANDLE input =
      CreateFileA("NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0, nullptr);
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = input;
  startup.hStdOutput = writeEnd;
  startup.hStdError = writeEnd;
  PROCESS_INFORMATION process = {};
  std::wstring line = commandLine;
  const BOOL created = CreateProcessW(launcher.c_str(), line.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr,
                                      folder.c_str(), &startup, &process);
  CloseHandle(writeEnd);
  CloseHandle(input);
  if (created) {
    // Read while it runs, not to the pipe's end: a process it leaves behind
    // may hold the pipe open.
    const ULONGLONG began = GetTickCount64();
    for (bool ended = false; !ended && GetTickCount64() - began < 120000;) {
      ended = WaitForSingleObject(process.hProcess, 20) == WAIT_OBJECT_0;
      DWORD available = 0;
      while (PeekNamedPipe(readEnd, nullptr, 0, nullptr, &available, nullptr) && available > 0) {
        char buffer[4096];
        DWORD got = 0;
        if (!ReadFile(readEnd, buffer, sizeof buffer, &got, nullptr) || got == 0) break;
        run.output.append(buffer, got);
      }
      run.finished = ended;
    }
    if (!run.finished) TerminateProcess(process.hProcess, 0xdead);
    GetExitCodeProcess(process.hProcess, &run.exitCode);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
  }
  CloseHandle(readEnd);
  return run;
}

// The code page of this run: wine takes it from the locale the test was
// started under (ctest runs the table under two), and every process the
// test starts has the same one.
UINT RunCodePage() {
  const UINT codePage = GetACP();
  char expected[16] = {};
  if (GetEnvironmentVariableA("PACEMARK_EXPECT_ACP", expected, sizeof expected) > 0) {
    EXPECT_EQ(std::to_string(codePage), expected) << "the locale asked for is not installed (scripts/bootstrap)";
  }
  return codePage;
}

struct Locale {
  UINT codePage;
};

// Folder, file name and the raw tail after the game's path.
struct Name {
  const char* label;
  const char* folder;
  const char* file;
  const char* tail;
};
const Name kNames[] = {
    {"Cyrillic", "Игры", "игра.exe", " Ж жёлтый"},
    {"Greek", "Παιχνίδια", "παιχνίδι.exe", " Ωμέγα λ"},
    {"CJK", "ゲーム 漢字", "遊戲.exe", " 漢字 かな"},
    {"emoji, a surrogate pair", "😀 Fun", "g😀.exe", " 😀 x😀y"},
    {"combining accent", "Cafe\u0301", "e\u0301.exe", " e\u0301"},
    {"code page 1252", "Jeux été", "café.exe", " é ü ß"},
    {"code page 1251", "Мои игры", "жук.exe", " Ж ё"},
    {"spaces, quotes, raw tails", "My  Games x", "a b.exe", " a\"b c\"d \"x y\"\tz\t\t  run   of blanks  "},
    {"backslashes and tabs", "Q", "q.exe", "\t\\\\server\\share\\ \"C:\\My Dir\\\\\" \\\"q\\\" \t "},
};

class WideText : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(folder_.ok());
    // The launcher's folder (its current directory, with its libraries)
    // carries a name no ANSI code page holds as well.
    launcherFolder_ = W(folder_.path()) + L"\\" + W("Пейсмарк 漢 😀");
    ASSERT_TRUE(CreateDirectoryW(launcherFolder_.c_str(), nullptr));
    Put(BuiltFile(kLatchkitFile), kLatchkitFile);
    Put(BuiltFile(hook_libraries::kD3D9), hook_libraries::kD3D9);
#ifdef _WIN64
    Put(BuiltFile(kLauncher64File), kLauncher64File);
    const std::string x86 = BinDir() + "\\" + PACEMARK_X86_DELIVERABLES_FROM_64;
    Put(x86 + "\\Pacemark.exe", "Pacemark.exe");
    Put(x86 + "\\Latchkit.dll", "Latchkit.dll");
    Put(x86 + "\\Pacemark_D3D9.dll", "Pacemark_D3D9.dll");  // for what Pacemark.exe keeps
    launchers_ = {{"Pacemark64.exe", launcherFolder_ + L"\\Pacemark64.exe"},
                  { "Pacemark.exe handing off",
                    launcherFolder_ + L"\\Pacemark.exe" }};
#else
    Put(BuiltFile("Pacemark.exe"), "Pacemark.exe");
    launchers_ = {{"Pacemark.exe", launcherFolder_ + L"\\Pacemark.exe"}};
#endif
  }
  void Put(const std::string& from, const std::string& name) {
    ASSERT_TRUE(CopyFileW(W(from).c_str(), (launcherFolder_ + L"\\" + W(name)).c_str(), FALSE)) << from;
  }

  TempFolder folder_;
  std::wstring launcherFolder_;
  std::vector<std::pair<std::string, std::wstring>> launchers_;
  ScopedEnvironment environment_;
};

TEST_F(WideText, EveryNameAndArgumentReachesTheGameAsTyped) {
  const std::string report = folder_ / "report.bin";
  environment_.Set("PACEMARK_WIDE_ARGS_REPORT", report);
  const std::string fixture = BuiltFile(std::string("WideArgsGame") + (sizeof(void*) == 8 ? "64" : "") + ".exe");
  int index = 0;
  for (const Name& name : kNames) {
    SCOPED_TRACE(name.label);
    const std::wstring gameFolder = W(folder_.path()) + L"\\" + std::to_wstring(index++) + L" " + W(name.folder);
    ASSERT_TRUE(CreateDirectoryW(gameFolder.c_str(), nullptr));
    const std::wstring game = gameFolder + L"\\" + W(name.file);
    ASSERT_TRUE(CopyFileW(W(fixture).c_str(), game.c_str(), FALSE));
    const std::wstring tail = W(name.tail);
    {
      const Locale locale{RunCodePage()};
      for (const auto& [launcherLabel, launcher] : launchers_) {
        SCOPED_TRACE(launcherLabel);
        DeleteFileA(report.c_str());
        const WideRun run = RunWide(launcher, L"\"" + launcher + L"\" /f:20 \"" + game + L"\"" + tail, launcherFolder_);
        ASSERT_TRUE(run.finished);
        EXPECT_EQ(run.exitCode, 0u) << run.output;
        const GameReport got = ReadGameReport(report);
        ASSERT_TRUE(got.read) << "the game wrote no report: " << run.output;
        EXPECT_EQ(got.codePage, locale.codePage);

        // UTF-16: the quoted full path, then the tail exactly as typed.
        const std::wstring expectedLine = L"\"" + game + L"\"" + tail;
        EXPECT_EQ(got.wideLine, Utf8(expectedLine));
        EXPECT_EQ(got.wideArgs, SplitWide(expectedLine));
        // 8-bit: the system's conversion of that line, split by the runtime
        // as the UTF-16 one is (no "" inside quotes in the table).
        EXPECT_EQ(got.narrowLine, InCodePage(locale.codePage, expectedLine));
        std::vector<std::string> narrowExpected;
        for (const std::string& word : SplitWide(expectedLine))
          narrowExpected.push_back(InCodePage(locale.codePage, W(word)));
        EXPECT_EQ(got.narrowArgs, narrowExpected);

        // The pipe: the launcher's lines in the ANSI code page; where the
        // path fits it, exactly the bytes of the path as typed.
        const std::string expectedOutput =
            "Using Direct3D 9 Renderer Hook.\r\nStarting: " + InCodePage(locale.codePage, game) +
            "\r\n\r\nPress a key to quit.\r\n";
        const std::string& output = run.output;
        // Lines may end in \n alone (stdio on a pipe): compare without the CRs.
        auto withoutCr = [](std::string text) {
          std::string kept;
          for (char c : text)
            if (c != '\r') kept += c;
          return kept;
        };
        EXPECT_EQ(withoutCr(output), withoutCr(expectedOutput));
        if (FitsCodePage(locale.codePage, game)) {
          std::wstring back(game.size() * 2 + 1, L'\0');
          const std::string bytes = InCodePage(locale.codePage, game);
          back.resize(
              static_cast<size_t>(MultiByteToWideChar(locale.codePage, 0, bytes.data(), static_cast<int>(bytes.size()),
                                                      back.data(), static_cast<int>(back.size()))));
          EXPECT_EQ(back, game) << "the bytes on the pipe spell the path exactly";
        }
      }
    }
  }
}

// Not found: the name as typed, in the message shape the launcher has always had.
TEST_F(WideText, AGameNotFoundIsNamedAsTyped) {
  const std::wstring missing = W(folder_.path()) + L"\\" + W("Игры 😀\\нет.exe");
  for (const auto& [launcherLabel, launcher] : launchers_) {
    SCOPED_TRACE(launcherLabel);
    const WideRun run = RunWide(launcher, L"\"" + launcher + L"\" \"" + missing + L"\" x", launcherFolder_);
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.exitCode, 9007u);
    EXPECT_NE(run.output.find("Pacemark.exe: File not found: " + InCodePage(GetACP(), missing)), std::string::npos)
        << run.output;
  }
}

}  // namespace
