// What tests and benchmarks share: where the build put what they run
// (the deliverables in their own folder, test programs and fixtures in
// another), temporary folders, key=value reports, the process list and a
// 64-bit image to be refused.
#pragma once

#include <map>
#include <string>
#include <vector>

// Full path of the folder of the shipped binaries, without a trailing separator.
std::string DeliverablesFolder();

// Full path of the running test program's folder, where test programs and
// fixtures build; no trailing separator.
std::string TestProgramFolder();

// Full path of a file the build made: a deliverable in DeliverablesFolder(),
// else a test program or fixture in TestProgramFolder().
std::string BuiltFile(const std::string& name);

// A fresh folder below the temporary folder (its long name, so that paths
// compare with what programs print), named from label, the process and a
// serial; removed with all it holds.
class TempFolder {
 public:
  explicit TempFolder(const std::string& label = "pacemark");
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  bool ok() const { return ok_; }
  const std::string& path() const { return path_; }
  std::string Path(const std::string& relative) const { return path_ + "\\" + relative; }
  std::string operator/(const std::string& relative) const { return Path(relative); }

 private:
  std::string path_;
  bool ok_ = false;
};

// Extended-length form, so that paths past MAX_PATH can be made and removed.
std::string LongPath(const std::string& path);
bool IsFile(const std::string& path);
bool IsDir(const std::string& path);
// Removes a file, or a folder with everything below it.
void RemoveTree(const std::string& path);
// Names of the entries (files and folders) at the top of folder, sorted.
std::vector<std::string> ListFolder(const std::string& folder);
// Creates a folder and its parents; true when it exists afterwards.
bool MakeDirs(const std::string& path);
// Creates a file (and its parent folders) holding a few bytes.
bool MakeFile(const std::string& path);
// Copies a file, making the target's folders.
bool CopyInto(const std::string& from, const std::string& to);

// The key=value lines of a text (CRLF or LF); later keys win.
std::map<std::string, std::string> ParseKeyValues(const std::string& text);
// The key=value lines of a file; empty when it is missing.
std::map<std::string, std::string> ReadKeyValues(const std::string& path);
// The number under key, or -1 when it is missing.
double KeyNumber(const std::map<std::string, std::string>& values, const char* key);

// True when a process whose image file name (its last path component) is
// imageName runs, compared without regard to case.
bool ProcessRunning(const std::string& imageName);

// The headers of a 64-bit (PE32+) image, a program or a library: valid
// enough to be told apart from a 32-bit one, never to be run here.
std::string Pe64Image(bool dll = false);
