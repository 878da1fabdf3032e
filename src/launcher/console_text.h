// The launcher's text: one way to write it, on standard output or to a sink.
#pragma once

// Writes 8-bit text (the ANSI code page, like the arguments and paths it
// carries) to standard output and flushes it. On a console it goes through
// UTF-16, since the console reads bytes in its own code page (OEM by
// default): "été" shows as it is. Redirected, the bytes go out unchanged.
void WriteStdout(const char* text);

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
