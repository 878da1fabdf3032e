// The game's crash reports and script cache in its user-data folder.
#pragma once

#include <cstddef>

// Writes the documents folder followed by "\\Electronic Arts\\The Sims 3"
// into `out`; false, with `out` empty, when the documents folder cannot be
// determined or the result does not fit.
bool GetUserDataFolder(char* out, size_t size);

// Counts the crash reports ("xcpt*.*", not folders) at the top of `folder`,
// deleting them and "scriptCache.package" when `deleteFiles`; a path that
// does not fit its field is neither searched nor deleted.
int CleanFolder(const char* folder, bool deleteFiles);

// CleanFolder on the user-data folder; 0, deleting nothing, when that folder
// cannot be determined.
int CleanUserData(bool deleteFiles);
