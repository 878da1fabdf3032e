// /r:AUTO: which renderer a game needs, read from the libraries it imports.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The libraries a PE32 or PE32+ image imports, plain and delay-loaded, as
// the image spells them, in the order they stand. Reads nothing outside
// [data, data + size); a corrupt image gives what could be read, anything
// that is no image gives nothing.
std::vector<std::string> ImportedLibraries(const uint8_t* data, size_t size);

// The renderer row for the first graphics API among the library names, in
// the order d3d12, d3d11, dxgi, d3d10, vulkan-1, opengl32, d3d9, d3d8;
// case and a ".dll" ending do not matter. An API without a row in the
// renderer table is passed over; none found gives the default row.
int32_t RendererForLibraries(const std::vector<std::string>& libraries);

// Paths are UTF-8.
// The libraries the image at path imports, then those that the libraries it
// imports from its own folder import (one level). Nothing when the image
// cannot be read.
std::vector<std::string> GameLibraries(const std::string& gameFullPath);

// The renderer row for the game that the launcher will start from gamePath
// (found as the start finds it); the default row when it is not found.
int32_t RendererForGame(const char* gamePath);
