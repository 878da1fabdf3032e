// Stands in for The Sims 3 under one of its names. Its run number is the
// count of "game" lines already in the fixture log; SPROCKET_FIXTURE_PLAN
// holds one "ms:reports:cache" entry per run (ms -1: keep running). At its
// end a run writes that many crash reports, and the script cache if cache
// is 1, into the user-data folder. Runs past the plan end at once.
#include <windows.h>
#include <shlobj.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "fixture_log.h"

namespace {
constexpr int kOwnExitCode = 5;
constexpr DWORD kKeepRunningCapMs = 180000;

std::string UserDataFolder() {
  wchar_t documents[MAX_PATH] = {};
  if (FAILED(SHGetFolderPathW(nullptr, CSIDL_PERSONAL, nullptr, SHGFP_TYPE_CURRENT, documents))) return "";
  return FixtureUtf8(documents) + "\\Electronic Arts\\The Sims 3";
}

int CountGameLines() {
  std::ifstream log(FixtureEnv(kFixtureLogVariable));
  std::string line;
  int count = 0;
  while (std::getline(log, line)) count += line.rfind("game\t", 0) == 0;
  return count;
}

int CountFiles(const std::string& folder) {
  WIN32_FIND_DATAW entry;
  HANDLE search = FindFirstFileW(FixtureWiden(folder + "\\*").c_str(), &entry);
  if (search == INVALID_HANDLE_VALUE) return 0;
  int count = 0;
  do count += (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
  while (FindNextFileW(search, &entry));
  FindClose(search);
  return count;
}

void WriteSmallFile(const std::string& path) {
  HANDLE file =
      CreateFileW(FixtureWiden(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  WriteFile(file, "fixture\n", 8, &written, nullptr);
  CloseHandle(file);
}
}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  int run = CountGameLines();
  std::string folder = UserDataFolder();
  char line[4096];
  snprintf(line, sizeof line, "game\t%lu\t%s\t%s\t%d\n", GetCurrentProcessId(), CurrentDirectory().c_str(),
           FixtureUtf8(GetCommandLineW()).c_str(), CountFiles(folder));
  AppendFixtureLine(line);

  std::vector<std::string> plan;
  std::stringstream entries(FixtureEnv(kFixturePlanVariable));
  for (std::string entry; std::getline(entries, entry, ',');) plan.push_back(entry);
  int ms = 0, reports = 0, cache = 0;
  if (run < static_cast<int>(plan.size())) sscanf(plan[run].c_str(), "%d:%d:%d", &ms, &reports, &cache);

  Sleep(ms < 0 ? kKeepRunningCapMs : static_cast<DWORD>(ms));
  for (int report = 0; report < reports; ++report)
    WriteSmallFile(folder + "\\xcpt_run" + std::to_string(run) + "_" + std::to_string(report) + ".txt");
  if (cache == 1) WriteSmallFile(folder + "\\scriptCache.package");
  return kOwnExitCode;
}
