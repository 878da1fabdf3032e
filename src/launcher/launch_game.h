// Starting the game with the libraries loaded into it and handing the
// settings to the hook library.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

#include "command_line.h"
#include "protocol.h"
#include "wide_text.h"

// The 64-bit launcher (Pacemark64.exe) uses the 64-bit set beside the other.
#ifdef _WIN64
constexpr char kLatchkitFile[] = "Latchkit64.dll";
#else
constexpr char kLatchkitFile[] = "Latchkit.dll";
#endif
// Path buffers start at this many characters; a longer path the system
// gives is taken whole.
constexpr DWORD kPathBufferSize = 1024;
// The game's copy of the hook library must construct its record before the
// launcher's own load resets it and sends the settings. Latchkit.dll has run
// the libraries' start-up by the time the creation returns; the pause is the
// margin for a creation that loads them only once the game runs.
constexpr DWORD kHandOffDelayMs = 1000;

// Export walk callback: sets the BOOL at context when it meets ordinal 1; always goes on.
BOOL CALLBACK ExportProbeCallback(PVOID context, ULONG ordinal, LPCSTR name, PVOID code);

// True when the file at path maps as a library (without running it) and
// exports ordinal 1; prints the LoadLibraryEx message when it does not map.
bool ProbeLibrary(const std::wstring& path);

// The game's file as the platform's search finds gamePath (".exe" added when
// it has no extension), its full path and where the file name starts in it
// (npos when the search names none); false when not found.
bool FindGame(const std::wstring& gamePath, std::wstring& fullPath, size_t& filePart);

// Waits for process to end and closes both its handles; false, after the
// message, when its exit code cannot be read.
bool WaitForExitCode(PROCESS_INFORMATION& process, DWORD& exitCode);

// Runs the game named by argument options.gameArgIndex with what followed it
// on the command line as its own; returns the game's exit code, or the
// launcher's own code (9002 to 9008) after its message.
// handedCommandLine, when given, is the game's command line as the 32-bit
// launcher built it, taken instead of one built here.
int LaunchGame(const LaunchOptions& options, const LauncherArguments& arguments,
               const std::wstring* handedCommandLine = nullptr);
