// What tests of a hook library look at in their own process: the bytes
// around a function's entry, a method-table slot, a plain window.
#pragma once

#include <windows.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

// From 8 bytes before the entry: a hot-patchable function may be rewritten
// in the padding before it as well as at its first bytes.
constexpr size_t kCodeBytesBefore = 8;
using CodeBytes = std::array<BYTE, kCodeBytesBefore + 16>;
CodeBytes ReadCode(const void* code);

// The function in a COM object's method table at slot.
void* SlotOf(void* object, size_t slot);

// A visible top-level window of this process, of a class registered here.
HWND CreateTestWindow(const wchar_t* className);

// What the screen shows over window's client area, row by row as 0xRRGGBB:
// what a present put there, whatever the game's back buffer holds after it.
std::vector<uint32_t> ScreenPixels(HWND window, int* width, int* height);
