// Pure text logic of the starter: the game's names, the fixed folder tables,
// bounded path and command-line building. No Win32 calls, so tests feed it
// plain data.
#pragma once

#include <cstddef>

// Widths of the starter's text fields, terminator included.
inline constexpr size_t kExeNameSize = 80;
inline constexpr size_t kSearchPathSize = 260;
inline constexpr size_t kUserDataPathSize = 260;
inline constexpr size_t kCurrentDirSize = 256;
inline constexpr size_t kCommandLineSize = 256;
inline constexpr size_t kImageNameSize = 260;
inline constexpr size_t kProcessIdCapacity = 1024;  // 4096 bytes of ids

// "TS3W.exe", "TS3.exe", "TSM.exe", then TS3EPnn/TS3SPnn for nn = 01..98.
inline constexpr int kFixedGameNameCount = 3;
inline constexpr int kLastPackNumber = 98;
inline constexpr int kGameNameCount = kFixedGameNameCount + 2 * kLastPackNumber;
static_assert(kGameNameCount == 199);

// Folder prefixes joined to a game name with "%s%s", in search order.
inline constexpr int kGameFolderPrefixCount = 2;
extern const char* const kGameFolderPrefixes[kGameFolderPrefixCount];

// The launcher and its two libraries, in search order.
inline constexpr int kLauncherFileCount = 3;
extern const char* const kLauncherFiles[kLauncherFileCount];

// Folders joined to a launcher file with "%s\\%s", in search order.
inline constexpr int kLauncherFolderCount = 3;
extern const char* const kLauncherFolders[kLauncherFolderCount];

// The game's user-data folder below the documents folder.
inline constexpr char kUserDataSubfolder[] = "\\Electronic Arts\\The Sims 3";
static_assert(sizeof kUserDataSubfolder - 1 == 27);

// Patterns searched in the user-data folder; only the first is counted.
inline constexpr char kCrashReportPattern[] = "xcpt*.*";
inline constexpr char kScriptCacheName[] = "scriptCache.package";

// Writes game name number `index` (0 to kGameNameCount - 1) into `out`;
// false, with `out` empty, for an index outside the list or too small a field.
bool GameExeName(int index, char* out, size_t size);

// printf into `out`; false, with `out` empty, when the result would not fit
// (never a truncated text) or formatting fails.
bool BoundedFormat(char* out, size_t size, const char* format, ...) __attribute__((format(printf, 3, 4)));

// The launcher's command line; false, with `out` empty, when it does not fit.
bool BuildLauncherCommandLine(char* out, size_t size, const char* launcherFolder, const char* currentDir,
                              const char* folderPrefix, const char* exeName);

// The direct start's command line ("%s%s"); false, with `out` empty, when it
// does not fit.
bool BuildDirectCommandLine(char* out, size_t size, const char* folderPrefix, const char* exeName);

// True when both names are equal with only ASCII letters folded to one case.
bool AsciiEqualNoCase(const char* a, const char* b);
