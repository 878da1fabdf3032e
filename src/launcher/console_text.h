// The launcher's text on standard output.
#pragma once

// Writes 8-bit text (the ANSI code page, like the arguments and paths it
// carries) to standard output and flushes it. On a console it goes through
// UTF-16, since the console reads bytes in its own code page (OEM by
// default): "été" shows as it is. Redirected, the bytes go out unchanged.
void WriteStdout(const char* text);
