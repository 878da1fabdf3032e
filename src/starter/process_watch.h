// Watching for the game by its process image name.
#pragma once

// True when a running process among the first 1024 ids has an image whose
// last path component equals `imageName` (ASCII letters folded); false when
// the process list cannot be read.
bool IsProcessRunning(const char* imageName);
