// The game's crash reports and script cache in its user-data folder.
#pragma once

#include <cstddef>
#include <string>

// The documents folder followed by "\\Electronic Arts\\The Sims 3"; false,
// with `out` empty, when the documents folder cannot be determined or the
// result is not shorter than kUserDataPathSize UTF-16 units.
bool GetUserDataFolder(std::wstring& out);

// The same in UTF-8 into `out`; false, with `out` empty, also when the
// UTF-8 text does not fit `size` bytes.
bool GetUserDataFolder(char* out, size_t size);

// Counts the crash reports ("xcpt*.*", not folders) at the top of `folder`,
// deleting them and "scriptCache.package" when `deleteFiles`; a path not
// shorter than kUserDataPathSize UTF-16 units is neither searched nor deleted.
int CleanFolder(const std::wstring& folder, bool deleteFiles);
int CleanFolder(const char* folder, bool deleteFiles);  // folder in UTF-8

// CleanFolder on the user-data folder; 0, deleting nothing, when that folder
// cannot be determined.
int CleanUserData(bool deleteFiles);
