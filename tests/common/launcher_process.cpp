#include "launcher_process.h"

#include <tlhelp32.h>

#include <cstdio>

#include "game_command_line.h"
#include "test_support.h"

namespace launcher_test {

namespace {

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::string line;
  for (char c : text) {
    if (c == '\r') continue;
    if (c == '\n') {
      lines.push_back(line);
      line.clear();
    } else {
      line += c;
    }
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

BOOL CALLBACK CloseWindowOf(HWND window, LPARAM context) {
  DWORD owner = 0;
  GetWindowThreadProcessId(window, &owner);
  for (DWORD child : *reinterpret_cast<std::vector<DWORD>*>(context)) {
    if (owner == child) PostMessageA(window, WM_CLOSE, 0, 0);
  }
  return TRUE;
}

}  // namespace

std::string BinDir() { return DeliverablesFolder(); }

bool CopyFromBin(const std::string& source, const std::string& targetPath) {
  return CopyFileA(BuiltFile(source).c_str(), targetPath.c_str(), FALSE) != FALSE;
}

bool WriteFileText(const std::string& path, const std::string& text) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return false;
  bool ok = std::fwrite(text.data(), 1, text.size(), file) == text.size();
  return std::fclose(file) == 0 && ok;
}

std::string ReadFileText(const std::string& path) {
  std::string text;
  FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return text;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, n);
  std::fclose(file);
  return text;
}

bool FileExists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

ScopedEnvironment::~ScopedEnvironment() {
  for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
    SetEnvironmentVariableA(it->first.c_str(), it->second.first ? it->second.second.c_str() : nullptr);
  }
}

void ScopedEnvironment::Set(const std::string& name, const std::string& value) {
  char old[32768];
  DWORD length = GetEnvironmentVariableA(name.c_str(), old, sizeof old);
  saved_.push_back({name, {length > 0 && length < sizeof old, std::string(old, length < sizeof old ? length : 0)}});
  SetEnvironmentVariableA(name.c_str(), value.c_str());
}

RunResult RunLauncher(const RunRequest& request) {
  RunResult result;
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE readEnd = nullptr, writeEnd = nullptr;
  if (!CreatePipe(&readEnd, &writeEnd, &inherit, 1 << 20)) return result;
  SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
  HANDLE nul = nullptr;
  HANDLE input = request.input;
  if (input == nullptr) {
    nul = CreateFileA("NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0, nullptr);
    input = nul;
  }

  std::string launcher = request.launcher.empty() ? BinDir() + "\\Pacemark.exe" : request.launcher;
  std::string commandLine = request.programName.empty() ? QuoteArgument(launcher) : request.programName;
  for (const std::string& argument : request.arguments) {
    commandLine += ' ';
    commandLine += QuoteArgument(argument);
  }

  STARTUPINFOA si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = input;
  si.hStdOutput = writeEnd;
  si.hStdError = writeEnd;
  PROCESS_INFORMATION pi{};
  DWORD start = GetTickCount();
  BOOL created =
      CreateProcessA(launcher.c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr,
                     request.currentDirectory.empty() ? nullptr : request.currentDirectory.c_str(), &si, &pi);
  CloseHandle(writeEnd);
  if (nul) CloseHandle(nul);
  if (!created) {
    CloseHandle(readEnd);
    DWORD error = GetLastError();
    result.output = "CreateProcess failed: ";
    result.output += std::to_string(error);
    return result;
  }

  auto drain = [&] {
    DWORD available = 0;
    while (PeekNamedPipe(readEnd, nullptr, 0, nullptr, &available, nullptr) && available > 0) {
      char buffer[4096];
      DWORD got = 0;
      if (!ReadFile(readEnd, buffer, available < sizeof buffer ? available : sizeof buffer, &got, nullptr) ||
          got == 0) {
        break;
      }
      result.output.append(buffer, got);
    }
  };
  bool seen = false;
  for (;;) {
    drain();
    if (!seen && !request.waitFor.empty() && result.output.find(request.waitFor) != std::string::npos) {
      seen = true;
      if (request.onSeen) request.onSeen(request.context, pi.hProcess);
    }
    if (WaitForSingleObject(pi.hProcess, 20) == WAIT_OBJECT_0) {
      result.finished = true;
      break;
    }
    if (GetTickCount() - start > request.timeoutMs) {
      TerminateProcess(pi.hProcess, 0xDEAD);
      WaitForSingleObject(pi.hProcess, 5000);
      break;
    }
  }
  result.elapsedMs = GetTickCount() - start;
  drain();
  GetExitCodeProcess(pi.hProcess, &result.exitCode);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  CloseHandle(readEnd);
  result.lines = SplitLines(result.output);
  return result;
}

std::map<std::string, std::string> ReadReport(const std::string& path) { return ReadKeyValues(path); }

void CloseChildWindows(HANDLE parent) {
  // Descendants, not only children: a 64-bit game is the 64-bit launcher's
  // child, which the launcher started.
  std::vector<DWORD> family{GetProcessId(parent)};
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return;
  std::vector<PROCESSENTRY32> entries;
  PROCESSENTRY32 entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32First(snapshot, &entry); more; more = Process32Next(snapshot, &entry)) {
    entries.push_back(entry);
  }
  CloseHandle(snapshot);
  for (size_t known = 0; known < family.size(); ++known) {
    for (const PROCESSENTRY32& e : entries) {
      if (e.th32ParentProcessID == family[known] && e.th32ProcessID != family[known]) {
        family.push_back(e.th32ProcessID);
      }
    }
  }
  std::vector<DWORD> children(family.begin() + 1, family.end());
  EnumWindows(CloseWindowOf, reinterpret_cast<LPARAM>(&children));
}

}  // namespace launcher_test
