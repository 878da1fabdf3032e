// Where tests and benchmarks find what the build made: the deliverables in
// their own folder (what ships), test programs and fixtures in another.
#pragma once

#include <string>

// Full path of the folder of the shipped binaries, without a trailing separator.
std::string DeliverablesFolder();

// Full path of the running test program's folder, where test programs and
// fixtures build; no trailing separator.
std::string TestProgramFolder();

// Full path of a file the build made: a deliverable in DeliverablesFolder(),
// else a test program or fixture in TestProgramFolder().
std::string BuiltFile(const std::string& name);
