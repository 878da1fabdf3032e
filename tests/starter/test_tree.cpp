#include "test_tree.h"

#include <algorithm>

namespace {
int treeCounter = 0;
}

std::string LongPath(const std::string& path) {
  return path.rfind("\\\\?\\", 0) == 0 ? path : "\\\\?\\" + path;
}

namespace {
// The ANSI calls stop at MAX_PATH even in the extended-length form; the
// test paths are ASCII, so widening is a plain copy.
std::wstring Wide(const std::string& path) {
  std::string longPath = LongPath(path);
  return std::wstring(longPath.begin(), longPath.end());
}
}  // namespace

TempTree::TempTree(const std::string& label) {
  char temp[MAX_PATH];
  GetTempPathA(sizeof temp, temp);
  std::string base(temp);
  if (!base.empty() && base.back() == '\\') base.pop_back();
  root_ = base + "\\sprk" + std::to_string(GetCurrentProcessId()) + "_" +
          std::to_string(++treeCounter) + "_" + label;
  RemoveTree(root_);
  MakeDirs(root_);
}

TempTree::~TempTree() { RemoveTree(root_); }

bool MakeDirs(const std::string& path) {
  if (IsDir(path)) return true;
  size_t slash = path.find_last_of('\\');
  if (slash != std::string::npos && slash > 2) MakeDirs(path.substr(0, slash));
  return CreateDirectoryW(Wide(path).c_str(), nullptr) || IsDir(path);
}

bool MakeFile(const std::string& path) {
  size_t slash = path.find_last_of('\\');
  if (slash != std::string::npos) MakeDirs(path.substr(0, slash));
  HANDLE file = CreateFileW(Wide(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  WriteFile(file, "data", 4, &written, nullptr);
  CloseHandle(file);
  return true;
}

bool CopyInto(const std::string& from, const std::string& to) {
  size_t slash = to.find_last_of('\\');
  if (slash != std::string::npos) MakeDirs(to.substr(0, slash));
  return CopyFileW(Wide(from).c_str(), Wide(to).c_str(), FALSE) != FALSE;
}

bool IsFile(const std::string& path) {
  DWORD attributes = GetFileAttributesW(Wide(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool IsDir(const std::string& path) {
  DWORD attributes = GetFileAttributesW(Wide(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

void RemoveTree(const std::string& path) {
  if (!IsDir(path)) {
    DeleteFileW(Wide(path).c_str());
    return;
  }
  for (const std::string& name : ListFolder(path)) RemoveTree(path + "\\" + name);
  RemoveDirectoryW(Wide(path).c_str());
}

std::vector<std::string> ListFolder(const std::string& folder) {
  std::vector<std::string> names;
  WIN32_FIND_DATAW entry;
  HANDLE search = FindFirstFileW(Wide(folder + "\\*").c_str(), &entry);
  if (search == INVALID_HANDLE_VALUE) return names;
  do {
    std::wstring wide = entry.cFileName;
    std::string name(wide.begin(), wide.end());
    if (name != "." && name != "..") names.push_back(name);
  } while (FindNextFileW(search, &entry));
  FindClose(search);
  std::sort(names.begin(), names.end());
  return names;
}

CurrentDirScope::CurrentDirScope(const std::string& dir) {
  GetCurrentDirectoryA(sizeof saved_, saved_);
  ok_ = SetCurrentDirectoryA(dir.c_str()) != FALSE;
}

CurrentDirScope::~CurrentDirScope() { SetCurrentDirectoryA(saved_); }
