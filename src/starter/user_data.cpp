#include "user_data.h"

#include <windows.h>
#include <shlobj.h>

#include "starter_text.h"

bool GetUserDataFolder(char* out, size_t size) {
  if (size > 0) out[0] = '\0';
  char documents[MAX_PATH] = {};
  HRESULT result = SHGetFolderPathA(nullptr, CSIDL_PERSONAL, nullptr, SHGFP_TYPE_CURRENT, documents);
  // An empty answer would turn the folder into one below the drive's root.
  if (FAILED(result) || documents[0] == '\0') return false;
  return BoundedFormat(out, size, "%s%s", documents, kUserDataSubfolder);
}

int CleanFolder(const char* folder, bool deleteFiles) {
  int count = 0;
  const char* const patterns[] = {kCrashReportPattern, kScriptCacheName};
  for (const char* pattern : patterns) {
    bool counted = pattern == kCrashReportPattern;
    char searchPath[kUserDataPathSize];
    if (!BoundedFormat(searchPath, sizeof searchPath, "%s\\%s", folder, pattern)) continue;
    WIN32_FIND_DATAA entry;
    HANDLE search = FindFirstFileA(searchPath, &entry);
    if (search == INVALID_HANDLE_VALUE) continue;
    do {
      if ((entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) continue;
      char filePath[kUserDataPathSize];
      // A report whose path does not fit is kept (a truncated path could
      // name another file) but still counts, like one whose deletion failed.
      bool fits = BoundedFormat(filePath, sizeof filePath, "%s\\%s", folder, entry.cFileName);
      if (fits && deleteFiles) DeleteFileA(filePath);
      if (counted) ++count;
    } while (FindNextFileA(search, &entry));
    FindClose(search);
  }
  return count;
}

int CleanUserData(bool deleteFiles) {
  char folder[kUserDataPathSize];
  if (!GetUserDataFolder(folder, sizeof folder)) return 0;
  return CleanFolder(folder, deleteFiles);
}
