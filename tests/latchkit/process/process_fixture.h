// Paths, temporary folders and process-list checks shared by the process tests.
#pragma once

#include <windows.h>

#include <string>

#include "test_support.h"

namespace lkprocess {

// A fixture beside the test program, or a deliverable such as Latchkit.dll.
inline std::string BinPath(const std::string& name) { return BuiltFile(name); }

// A fresh folder under the temporary folder, removed with its files at the end.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + "\\" + name; }

 private:
  std::string path_;
};

bool WriteBytes(const std::string& path, const std::string& bytes);
std::string ReadText(const std::string& path);  // empty when missing
// The value of "key=" in a file of key=value lines; "<missing>" when absent.
std::string ReportValue(const std::string& report, const std::string& key);
// True when a process with this image file name (no folder) is running.
bool ProcessRunning(const std::string& imageName);
// Headers of a PE32+ (x86-64) image: a program, or a library when dll is set.
std::string FakePe64(bool dll);

}  // namespace lkprocess
