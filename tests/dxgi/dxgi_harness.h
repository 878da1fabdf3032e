// The demo game's chain harness with Pacemark_D3D10.dll, and what the DXGI
// tests read beyond it.
#pragma once

#include <map>
#include <string>

#include "chain_harness.h"

constexpr char kDxgiHookLibrary[] = "Pacemark_D3D10.dll";

using Report = std::map<std::string, std::string>;

struct DxgiFolder : GameFolder {
  DxgiFolder() : GameFolder(kDxgiHookLibrary) {}
};
using DxgiHook = HookLibrary;
struct DxgiSession : Session {
  explicit DxgiSession(const Settings& settings) : Session(settings, kDxgiHookLibrary) {}
};
#define ASSERT_DXGI_SESSION(s) ASSERT_SESSION(s)

// A value from the report; "(missing)" when the key is missing.
std::string ReportText(const Report& report, const char* key);

// Lines of the log file at path; -1 when it cannot be read.
int CountLogLines(const std::string& path);
