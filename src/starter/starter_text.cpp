#include "starter_text.h"

#include <cstdarg>
#include <cstdio>

#include "pacemark_renderers.h"

const char* const kGameFolderPrefixes[kGameFolderPrefixCount] = {"game\\bin\\", ""};
const char* const kLauncherFiles[kLauncherFileCount] = {hook_libraries::kD3D9, "latchkit.dll", "pacemark.exe"};
const char* const kLauncherFolders[kLauncherFolderCount] = {"game\\bin", ".", "..\\.."};

namespace {
const char* const kFixedGameNames[kFixedGameNameCount] = {"TS3W.exe", "TS3.exe", "TSM.exe"};

bool BoundedFormatList(char* out, size_t size, const char* format, va_list args) {
  if (size == 0) return false;
  // vsnprintf may be msvcrt's, which answers -1 instead of the full length
  // on truncation; both mean the text does not fit.
  int length = vsnprintf(out, size, format, args);
  if (length < 0 || static_cast<size_t>(length) >= size) {
    out[0] = '\0';
    return false;
  }
  return true;
}

char FoldAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }
}  // namespace

bool GameExeName(int index, char* out, size_t size) {
  if (size > 0) out[0] = '\0';
  if (index < 0 || index >= kGameNameCount) return false;
  if (index < kFixedGameNameCount) return BoundedFormat(out, size, "%s", kFixedGameNames[index]);
  // Each pack number gives the expansion first, then the stuff pack.
  int pack = index - kFixedGameNameCount;
  int number = pack / 2 + 1;
  return BoundedFormat(out, size, pack % 2 == 0 ? "TS3EP%02d.exe" : "TS3SP%02d.exe", number);
}

bool BoundedFormat(char* out, size_t size, const char* format, ...) {
  va_list args;
  va_start(args, format);
  bool fits = BoundedFormatList(out, size, format, args);
  va_end(args);
  return fits;
}

bool BuildLauncherCommandLine(char* out, size_t size, const char* launcherFolder, const char* currentDir,
                              const char* folderPrefix, const char* exeName) {
  return BoundedFormat(out, size, "\"%s\\pacemark.exe\" /r:D3D9 /f:30 \"%s\\%s%s\"", launcherFolder, currentDir,
                       folderPrefix, exeName);
}

bool BuildDirectCommandLine(char* out, size_t size, const char* folderPrefix, const char* exeName) {
  return BoundedFormat(out, size, "%s%s", folderPrefix, exeName);
}

bool AsciiEqualNoCase(const char* a, const char* b) {
  for (; *a != '\0' && *b != '\0'; ++a, ++b) {
    if (FoldAscii(*a) != FoldAscii(*b)) return false;
  }
  return *a == *b;
}
