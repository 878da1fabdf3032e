#include "test_support.h"

#include <windows.h>

namespace {

bool IsFile(const std::string& path) {
  const DWORD attributes = GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

}  // namespace

std::string TestProgramFolder() {
  char path[MAX_PATH];
  const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
  const std::string self(path, length);
  return self.substr(0, self.find_last_of('\\'));
}

std::string DeliverablesFolder() {
  // PACEMARK_DELIVERABLES_FROM_TESTS: the deliverables folder relative to the
  // test programs' folder, from the build (e.g. "../bin").
  const std::string relative = TestProgramFolder() + "\\" + PACEMARK_DELIVERABLES_FROM_TESTS;
  char full[MAX_PATH];
  const DWORD length = GetFullPathNameA(relative.c_str(), MAX_PATH, full, nullptr);
  if (length == 0 || length >= MAX_PATH) return relative;
  std::string folder(full, length);
  if (!folder.empty() && folder.back() == '\\') folder.pop_back();
  return folder;
}

std::string BuiltFile(const std::string& name) {
  const std::string deliverable = DeliverablesFolder() + "\\" + name;
  return IsFile(deliverable) ? deliverable : TestProgramFolder() + "\\" + name;
}
