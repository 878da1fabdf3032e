// The system's D3DCompile on the frame text's HLSL, loaded at run time.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The bytecode of entry for profile; empty, with error set, on failure.
std::vector<uint8_t> CompileFrameTextShader(const char* entry, const char* profile, std::string& error);
