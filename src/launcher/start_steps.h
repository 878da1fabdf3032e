// Named moments of the game's start. A test-only build of the launcher
// (PACEMARK_START_STEPS) can stop at each, so that a test ends the launcher
// there; the shipped launcher compiles them away.
#pragma once

#ifdef PACEMARK_START_STEPS
void StartStep(const char* step);
#else
inline void StartStep(const char*) {}
#endif
