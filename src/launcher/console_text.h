// The launcher's text: one way to write it, on standard output or to a sink.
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
// Where the launcher's text goes: stdout in the program, a string in tests.
struct TextSink {
  void (*write)(void* context, const char* text);
  void* context;
};

// A sink that writes to standard output.
TextSink StdoutSink();

// Writes printf-style text to sink, however long it is.
void PrintTo(TextSink sink, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Writes printf-style text to standard output, however long it is: every
// message of the launcher goes through here, written out at once, so that
// it reaches a pipe or console before anything else happens.
void Print(const char* format, ...) __attribute__((format(printf, 1, 2)));
