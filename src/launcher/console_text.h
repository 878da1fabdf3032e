// The launcher's text on standard output.
#pragma once

#include <string>

// Writes UTF-8 text (the launcher's own, with the paths and arguments it
// carries) to standard output and flushes it. On a console it goes out as
// UTF-16, so that every name shows as it is, whatever the console's code
// page. Redirected to a pipe or a file, it goes out in the ANSI code page,
// as the launcher has always written it: a character the code page lacks
// becomes the system's nearest one or '?'.
void WriteStdout(const char* text);

// wide in the ANSI code page, as the system converts it.
std::string AnsiBytes(const std::wstring& wide);
