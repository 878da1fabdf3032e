// Fake install trees and user-data folders in temporary folders.
#pragma once

#include <windows.h>

#include <string>

#include "test_support.h"

// A fake install tree or user-data folder below the temporary folder.
using TempTree = TempFolder;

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
