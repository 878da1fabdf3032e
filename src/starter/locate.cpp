#include "locate.h"

#include <windows.h>

#include <cstring>

bool FileExists(const char* path) {
  WIN32_FIND_DATAA entry;
  HANDLE search = FindFirstFileA(path, &entry);
  if (search == INVALID_HANDLE_VALUE) return false;
  bool found = false;
  do {
    if ((entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
      found = true;
      break;
    }
  } while (FindNextFileA(search, &entry));
  FindClose(search);
  return found;
}

const char* FindGameFolder(const char* name, FileProbe probe) {
  for (const char* prefix : kGameFolderPrefixes) {
    char path[kSearchPathSize];
    // A path that does not fit is not searched: a truncated one could name
    // another file.
    if (!BoundedFormat(path, sizeof path, "%s%s", prefix, name)) continue;
    if (probe(path)) return prefix;
  }
  return nullptr;
}

const char* LocateGame(char (&exeName)[kExeNameSize], FileProbe probe) {
  // Names come before places: each name is tried under both prefixes before
  // the next name.
  for (int index = 0; index < kGameNameCount; ++index) {
    memset(exeName, 0, sizeof exeName);
    if (!GameExeName(index, exeName, sizeof exeName)) continue;
    if (const char* prefix = FindGameFolder(exeName, probe)) return prefix;
  }
  memset(exeName, 0, sizeof exeName);
  return nullptr;
}

const char* FindLauncherFolder(FileProbe probe) {
  const char* foundIn = nullptr;
  // Each file is looked for from the first folder again; the libraries need
  // not lie beside the launcher.
  for (const char* file : kLauncherFiles) {
    foundIn = nullptr;
    for (const char* folder : kLauncherFolders) {
      char path[kSearchPathSize];
      if (!BoundedFormat(path, sizeof path, "%s\\%s", folder, file)) continue;
      if (probe(path)) {
        foundIn = folder;
        break;
      }
    }
    if (foundIn == nullptr) return nullptr;
  }
  return foundIn;
}
