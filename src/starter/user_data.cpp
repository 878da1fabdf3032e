#include "user_data.h"

#include <windows.h>
#include <shlobj.h>

#include <cstring>

#include "starter_text.h"
#include "wide_path.h"

namespace {

// folder + "\\" + name, when it stays within the field's width.
bool JoinPath(const std::wstring& folder, const wchar_t* name, std::wstring& out) {
  out = folder + L"\\" + name;
  return out.size() < kUserDataPathSize;
}

}  // namespace

bool GetUserDataFolder(std::wstring& out) {
  out.clear();
  wchar_t documents[MAX_PATH] = {};
  HRESULT result = SHGetFolderPathW(nullptr, CSIDL_PERSONAL, nullptr, SHGFP_TYPE_CURRENT, documents);
  // An empty answer would turn the folder into one below the drive's root.
  if (FAILED(result) || documents[0] == L'\0') return false;
  std::wstring folder = documents + Widen(kUserDataSubfolder);
  if (folder.size() >= kUserDataPathSize) return false;
  out = std::move(folder);
  return true;
}

bool GetUserDataFolder(char* out, size_t size) {
  if (size > 0) out[0] = '\0';
  std::wstring folder;
  if (!GetUserDataFolder(folder)) return false;
  const std::string text = Utf8(folder);
  if (text.size() >= size) return false;
  std::memcpy(out, text.c_str(), text.size() + 1);
  return true;
}

int CleanFolder(const std::wstring& folder, bool deleteFiles) {
  int count = 0;
  const std::wstring crashReports = Widen(kCrashReportPattern);
  const std::wstring scriptCache = Widen(kScriptCacheName);
  for (const std::wstring* pattern : {&crashReports, &scriptCache}) {
    const bool counted = pattern == &crashReports;
    std::wstring searchPath;
    if (!JoinPath(folder, pattern->c_str(), searchPath)) continue;
    WIN32_FIND_DATAW entry;
    HANDLE search = FindFirstFileW(searchPath.c_str(), &entry);
    if (search == INVALID_HANDLE_VALUE) continue;
    do {
      if ((entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) continue;
      std::wstring filePath;
      // A report whose path does not fit is kept (a truncated path could
      // name another file) but still counts, like one whose deletion failed.
      const bool fits = JoinPath(folder, entry.cFileName, filePath);
      if (fits && deleteFiles) DeleteFileW(filePath.c_str());
      if (counted) ++count;
    } while (FindNextFileW(search, &entry));
    FindClose(search);
  }
  return count;
}

int CleanFolder(const char* folder, bool deleteFiles) { return CleanFolder(Widen(folder), deleteFiles); }

int CleanUserData(bool deleteFiles) {
  std::wstring folder;
  if (!GetUserDataFolder(folder)) return 0;
  return CleanFolder(folder, deleteFiles);
}
