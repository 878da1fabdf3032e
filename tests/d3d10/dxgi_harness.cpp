#include "dxgi_harness.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "latchkit.h"
#include "test_support.h"

namespace {

constexpr const char* kCopied[] = {"DemoGame.exe", "Latchkit.dll", kDxgiHookLibrary};

// The current environment without any PACEMARK_DEMO_ value, plus settings.
std::vector<char> EnvironmentBlock(const Settings& settings) {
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

BOOL CALLBACK CloseOwnWindow(HWND window, LPARAM process) {
  DWORD owner = 0;
  GetWindowThreadProcessId(window, &owner);
  if (owner == static_cast<DWORD>(process)) PostMessageW(window, WM_CLOSE, 0, 0);
  return TRUE;
}

}  // namespace

DxgiFolder::DxgiFolder() {
  static int serial = 0;
  char temp[MAX_PATH];
  GetTempPathA(MAX_PATH, temp);
  char name[MAX_PATH + 64];
  snprintf(name, sizeof name, "%spacemark_dxgi_%lu_%d", temp, GetCurrentProcessId(), ++serial);
  folder_ = name;
  if (!CreateDirectoryA(folder_.c_str(), nullptr)) return;
  const std::string source = DeliverablesFolder();
  for (const char* file : kCopied) {
    if (!CopyFileA((source + "\\" + file).c_str(), Path(file).c_str(), FALSE)) return;
  }
  ok_ = true;
}

DxgiFolder::~DxgiFolder() {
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

DxgiHook::DxgiHook(const std::string& path) {
  module_ = LoadLibraryA(path.c_str());
  if (!module_) return;
  timerEvent_ = reinterpret_cast<TimerEventFunction>(reinterpret_cast<void*>(GetProcAddress(module_, kTimerEventName)));
  auto* base = reinterpret_cast<BYTE*>(module_);
  auto* nt = reinterpret_cast<IMAGE_NT_HEADERS*>(base + reinterpret_cast<IMAGE_DOS_HEADER*>(base)->e_lfanew);
  IMAGE_SECTION_HEADER* section = IMAGE_FIRST_SECTION(nt);
  for (WORD i = 0; i < nt->FileHeader.NumberOfSections; ++i, ++section) {
    if (memcmp(section->Name, kSharedSectionName, sizeof kSharedSectionName) == 0 &&
        section->Misc.VirtualSize >= sizeof(PacingState)) {
      record_ = reinterpret_cast<volatile PacingState*>(base + section->VirtualAddress);
    }
  }
}

DxgiHook::~DxgiHook() {
  if (module_) FreeLibrary(module_);
}

DxgiGame::DxgiGame(const DxgiFolder& folder, const Settings& settings) {
  reportPath_ = folder.Path("report.txt");
  Settings all = settings;
  all.emplace_back("PACEMARK_DEMO_REPORT", reportPath_);
  std::vector<char> environment = EnvironmentBlock(all);
  const std::string game = folder.Path("DemoGame.exe");
  const std::string latchkit = folder.Path("Latchkit.dll");
  const std::string hook = folder.Path(kDxgiHookLibrary);
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!DetourCreateProcessWithDllA(game.c_str(), nullptr, nullptr, nullptr, FALSE, CREATE_SUSPENDED,
                                   environment.data(), folder.folder().c_str(), &startup, &process, latchkit.c_str(),
                                   hook.c_str(), nullptr)) {
    startError_ = GetLastError();
    return;
  }
  process_ = process;
  ResumeThread(process_.hThread);
}

DxgiGame::~DxgiGame() {
  if (!process_.hProcess) return;
  if (WaitForSingleObject(process_.hProcess, 0) == WAIT_TIMEOUT) {
    TerminateProcess(process_.hProcess, 1);
    WaitForSingleObject(process_.hProcess, 10000);
  }
  CloseHandle(process_.hThread);
  CloseHandle(process_.hProcess);
}

bool DxgiGame::WaitExit(DWORD timeoutMs) {
  return process_.hProcess && WaitForSingleObject(process_.hProcess, timeoutMs) == WAIT_OBJECT_0;
}

bool DxgiGame::Close(DWORD timeoutMs) {
  if (!process_.hProcess) return false;
  EnumWindows(CloseOwnWindow, static_cast<LPARAM>(process_.dwProcessId));
  return WaitExit(timeoutMs);
}

DWORD DxgiGame::ExitCode() const {
  DWORD code = 0;
  GetExitCodeProcess(process_.hProcess, &code);
  return code;
}

Report DxgiGame::ReadReport() const {
  Report values;
  FILE* file = fopen(reportPath_.c_str(), "r");
  if (!file) return values;
  char line[1024];
  while (fgets(line, sizeof line, file)) {
    std::string text(line);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    const size_t equals = text.find('=');
    if (equals != std::string::npos) values[text.substr(0, equals)] = text.substr(equals + 1);
  }
  fclose(file);
  return values;
}

bool GamePresenting(volatile PacingState* record) {
  return record->framesInWindow > 0 || record->windowStartMs != 0 || record->clockMs != 0;
}

double ReportNumber(const Report& report, const char* key) {
  const auto it = report.find(key);
  return it == report.end() ? -1 : atof(it->second.c_str());
}

std::string ReportText(const Report& report, const char* key) {
  const auto it = report.find(key);
  return it == report.end() ? "(missing)" : it->second;
}

int CountLogLines(const std::string& path) {
  FILE* log = fopen(path.c_str(), "r");
  if (!log) return -1;
  int lines = 0;
  for (int c; (c = fgetc(log)) != EOF;) lines += c == '\n';
  fclose(log);
  return lines;
}
