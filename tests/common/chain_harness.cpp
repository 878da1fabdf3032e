#include "chain_harness.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "latchkit.h"
#include "pe_section.h"
#include "test_support.h"

namespace {

// The current environment without any PACEMARK_DEMO_ value, plus settings.
std::vector<char> EnvironmentBlock(const std::vector<std::pair<std::string, std::string>>& settings) {
  std::vector<char> block;
  char* strings = GetEnvironmentStringsA();
  for (const char* entry = strings; *entry; entry += strlen(entry) + 1) {
    if (strncmp(entry, "PACEMARK_DEMO_", 14) == 0) continue;
    block.insert(block.end(), entry, entry + strlen(entry) + 1);
  }
  FreeEnvironmentStringsA(strings);
  for (const auto& [name, value] : settings) {
    const std::string entry = name + "=" + value;
    block.insert(block.end(), entry.c_str(), entry.c_str() + entry.size() + 1);
  }
  block.push_back('\0');
  return block;
}

BOOL CALLBACK CollectWindow(HWND window, LPARAM context) {
  auto* found = reinterpret_cast<std::pair<DWORD, std::vector<HWND>>*>(context);
  DWORD process = 0;
  GetWindowThreadProcessId(window, &process);
  if (process == found->first) found->second.push_back(window);
  return TRUE;
}

}  // namespace

GameFolder::GameFolder(const std::string& hookLibrary) : hookLibrary_(hookLibrary) {
  static int serial = 0;
  char temp[MAX_PATH];
  GetTempPathA(MAX_PATH, temp);
  char name[MAX_PATH + 64];
  snprintf(name, sizeof name, "%spacemark_chain_%lu_%d", temp, GetCurrentProcessId(), ++serial);
  folder_ = name;
  // Wine numbers processes afresh with each server: a folder left by a
  // killed run of an earlier server may carry this name, and is used again.
  if (!CreateDirectoryA(folder_.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) return;
  const std::string source = DeliverablesFolder();
  for (const char* file : {kDemoGameFile, kLatchkitLibrary, hookLibrary_.c_str()}) {
    if (!CopyFileA((source + "\\" + file).c_str(), Path(file).c_str(), FALSE)) return;
  }
  ok_ = true;
}

GameFolder::~GameFolder() {
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA(Path("*").c_str(), &found);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) DeleteFileA(Path(found.cFileName).c_str());
    } while (FindNextFileA(search, &found));
    FindClose(search);
  }
  RemoveDirectoryA(folder_.c_str());
}

HookLibrary::HookLibrary(const std::string& path) {
  module_ = LoadLibraryA(path.c_str());
  if (!module_) return;
  timerEvent_ = reinterpret_cast<void(WINAPI*)(uint32_t, int32_t)>(
      reinterpret_cast<void*>(GetProcAddress(module_, kTimerEventName)));
  record_ = static_cast<volatile PacingState*>(SectionData(module_, kSharedSectionName, sizeof(PacingState)));
}

HookLibrary::~HookLibrary() {
  if (module_) FreeLibrary(module_);
}

Game::Game(const GameFolder& folder, const std::vector<std::pair<std::string, std::string>>& settings,
           bool withLibraries) {
  reportPath_ = folder.Path("report.txt");
  std::vector<std::pair<std::string, std::string>> all = settings;
  all.emplace_back("PACEMARK_DEMO_REPORT", reportPath_);
  std::vector<char> environment = EnvironmentBlock(all);
  const std::string game = folder.Path(kDemoGameFile);
  const std::string latchkit = folder.Path(kLatchkitLibrary);
  const std::string hook = folder.HookPath();
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  const BOOL created = withLibraries
                           ? DetourCreateProcessWithDllA(game.c_str(), nullptr, nullptr, nullptr, FALSE,
                                                         CREATE_SUSPENDED, environment.data(), folder.folder().c_str(),
                                                         &startup, &process, latchkit.c_str(), hook.c_str(), nullptr)
                           : CreateProcessA(game.c_str(), nullptr, nullptr, nullptr, FALSE, CREATE_SUSPENDED,
                                            environment.data(), folder.folder().c_str(), &startup, &process);
  if (!created) {
    startError_ = GetLastError();
    return;
  }
  process_ = process;
  ResumeThread(process_.hThread);
}

Game::~Game() {
  if (!process_.hProcess) return;
  if (WaitForSingleObject(process_.hProcess, 0) == WAIT_TIMEOUT) {
    TerminateProcess(process_.hProcess, 1);
    WaitForSingleObject(process_.hProcess, 10000);
  }
  CloseHandle(process_.hThread);
  CloseHandle(process_.hProcess);
}

double Game::CpuSeconds() const {
  FILETIME creation, exit, kernel, user;
  if (!GetProcessTimes(process_.hProcess, &creation, &exit, &kernel, &user)) return -1;
  auto seconds = [](const FILETIME& t) {
    return static_cast<double>((static_cast<ULONGLONG>(t.dwHighDateTime) << 32) | t.dwLowDateTime) / 1e7;
  };
  return seconds(kernel) + seconds(user);
}

std::vector<HWND> Game::Windows() const {
  std::pair<DWORD, std::vector<HWND>> found{process_.dwProcessId, {}};
  EnumWindows(CollectWindow, reinterpret_cast<LPARAM>(&found));
  return found.second;
}

bool Game::Close(DWORD timeoutMs) {
  for (HWND window : Windows()) PostMessageW(window, WM_CLOSE, 0, 0);
  return WaitExit(timeoutMs);
}

bool Game::WaitExit(DWORD timeoutMs) {
  return process_.hProcess && WaitForSingleObject(process_.hProcess, timeoutMs) == WAIT_OBJECT_0;
}

DWORD Game::ExitCode() const {
  DWORD code = 0;
  GetExitCodeProcess(process_.hProcess, &code);
  return code;
}

std::map<std::string, std::string> Game::Report() const { return ReadKeyValues(reportPath_); }

bool GamePresenting(volatile PacingState* record) {
  return record->framesInWindow > 0 || record->windowStartMs != 0 || record->clockMs != 0;
}

void PressKey(WORD virtualKey, DWORD holdMs) {
  INPUT input{};
  input.type = INPUT_KEYBOARD;
  input.ki.wVk = virtualKey;
  SendInput(1, &input, sizeof input);
  Sleep(holdMs);
  input.ki.dwFlags = KEYEVENTF_KEYUP;
  SendInput(1, &input, sizeof input);
  Sleep(holdMs);
}

double ReportNumber(const std::map<std::string, std::string>& report, const char* key) {
  return KeyNumber(report, key);
}
