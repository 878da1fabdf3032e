// Fake install trees and user-data folders in temporary folders.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "test_support.h"

// A fresh folder below the temporary folder, removed with all it holds.
class TempTree {
 public:
  explicit TempTree(const std::string& label);
  ~TempTree();
  TempTree(const TempTree&) = delete;
  TempTree& operator=(const TempTree&) = delete;
  const std::string& root() const { return root_; }
  std::string Path(const std::string& relative) const { return root_ + "\\" + relative; }

 private:
  std::string root_;
};

// Extended-length form, so that paths past MAX_PATH can be made and removed.
std::string LongPath(const std::string& path);
// Creates a folder and its parents; true when it exists afterwards.
bool MakeDirs(const std::string& path);
// Creates a file (and its parent folders) holding a few bytes.
bool MakeFile(const std::string& path);
bool CopyInto(const std::string& from, const std::string& to);
bool IsFile(const std::string& path);
bool IsDir(const std::string& path);
void RemoveTree(const std::string& path);
// Names of the entries (files and folders) at the top of `folder`, sorted.
std::vector<std::string> ListFolder(const std::string& folder);

// Sets the process's current directory for one scope.
class CurrentDirScope {
 public:
  explicit CurrentDirScope(const std::string& dir);
  ~CurrentDirScope();
  bool ok() const { return ok_; }

 private:
  char saved_[MAX_PATH] = {};
  bool ok_ = false;
};
