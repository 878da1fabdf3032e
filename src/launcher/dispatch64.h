// A 64-bit game goes to the 64-bit launcher: a 32-bit process cannot set up
// a 64-bit child's image, so Pacemark.exe hands such a game, with its own
// command line, to Pacemark64.exe, which does for it what Pacemark.exe does
// for a 32-bit one, in the same console.
#pragma once

#include <windows.h>

#include <cstddef>
#include <string>
#include <vector>

#include "command_line.h"
#include "wide_text.h"

// Beside Pacemark.exe, as its Latchkit.dll is: the player's one folder. It
// takes its libraries from the current directory, as Pacemark.exe does.
constexpr char kLauncher64File[] = "Pacemark64.exe";
constexpr char kLatchkit64File[] = "Latchkit64.dll";

// 0 when the file at path is a whole x86-64 image; else the system's error
// for a file that cannot be opened, or ERROR_BAD_EXE_FORMAT for one of
// another machine, no image, or cut short of its sections.
DWORD X64ImageProblem(const char* path);  // path in UTF-8
DWORD X64ImageProblem(const std::wstring& path);

// The machine field of a PE image from its first bytes (the DOS header, then
// the file header e_lfanew points at, which must lie within size); 0 when
// the bytes are not such an image.
WORD ImageMachine(const unsigned char* bytes, size_t size);

// The machine field of the image file at path; 0 when it cannot be read or
// is not a PE image.
WORD FileImageMachine(const char* path);  // path in UTF-8
WORD FileImageMachine(const std::wstring& path);

// What follows the program name in commandLine, exactly as given (leading
// blank included), the program name split off as the C runtime does: up to
// the closing quote when it starts with one, else up to a blank.
const char* CommandLineTail(const char* commandLine);
const wchar_t* CommandLineTail(const wchar_t* commandLine);

// For a game (the launcher's search for argument options.gameArgIndex) that
// is an x86-64 image, on a system that runs one: runs the 64-bit launcher
// from this program's folder with this command line's tail, waits, and sets
// exitCode to its exit code (or to the launcher's own code after its
// message: 9003 when the 64-bit launcher is missing, 9007 when it does not
// start). Returns false, having printed nothing, for any other game, which
// this launcher starts as ever. The arguments are read as they were before
// the parse (the UTF-16 ones); the game's command line (its raw tail in
// UTF-16, as typed) goes to the 64-bit launcher in the environment.
bool RunIn64BitLauncher(const LaunchOptions& options, const LauncherArguments& arguments, int& exitCode);

// Names, in the 64-bit launcher's environment, the inheritable handle of the
// 32-bit launcher that started it.
constexpr char kLauncherHandleVariable[] = "PACEMARK_LAUNCHER_HANDLE";
// And the game's command line as the 32-bit launcher built it (UTF-16).
constexpr char kGameCommandLineVariable[] = "PACEMARK_GAME_COMMAND_LINE";

// In the 64-bit launcher: when the 32-bit one started it (the variable names
// a handle of this process's parent), ends this process once that one has
// ended (it ends first only when ended from outside), with its exit code.
// Removes both variables in every case. True, with the game's command line
// the 32-bit launcher built, when it did start this one and handed one.
bool FollowThe32BitLauncher(std::wstring& gameCommandLine);
