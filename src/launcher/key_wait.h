#pragma once

#include <windows.h>

// Blocks, without spinning, until a key press waits in the console input
// behind input, leaving it unread. Returns at once when input is not a
// console (no key could ever come) or when reading the console fails.
void WaitForKeyPress(HANDLE input);
