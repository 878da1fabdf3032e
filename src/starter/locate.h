// Finding the game's executable and the launcher's folder, relative to the
// current directory at the moment of the search.
#pragma once

#include "starter_text.h"

// A file test; tests pass one that records the paths asked for.
using FileProbe = bool (*)(const char* path);

// True when a search for exactly `path` yields an entry that is not a folder;
// a search that cannot be started answers false.
bool FileExists(const char* path);

// The prefix ("game\\bin\\" or "") under which `name` exists as a file, or
// nullptr when it exists under neither.
const char* FindGameFolder(const char* name, FileProbe probe = FileExists);

// Fills `exeName` with the first game name found and returns its prefix; or
// nullptr with `exeName` all zero.
const char* LocateGame(char (&exeName)[kExeNameSize], FileProbe probe = FileExists);

// The folder in which "pacemark.exe" was found, provided both libraries were
// found in some listed folder too; nullptr when any of the three is missing.
const char* FindLauncherFolder(FileProbe probe = FileExists);
