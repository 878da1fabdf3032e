// Paths, temporary folders and process-list checks shared by the process tests.
#pragma once

#include <windows.h>

#include <string>

#include "test_support.h"

namespace lkprocess {

// A fixture beside the test program, or a deliverable such as Latchkit.dll.
inline std::string BinPath(const std::string& name) { return BuiltFile(name); }

// A fresh folder under the temporary folder, removed with its files at the end.
using TempDir = TempFolder;

bool WriteBytes(const std::string& path, const std::string& bytes);
std::string ReadText(const std::string& path);  // empty when missing
// The value of "key=" in a text of key=value lines; "<missing>" when absent.
std::string ReportValue(const std::string& report, const std::string& key);

}  // namespace lkprocess
