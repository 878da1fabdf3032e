#include "test_tree.h"

CurrentDirScope::CurrentDirScope(const std::string& dir) {
  GetCurrentDirectoryA(sizeof saved_, saved_);
  ok_ = SetCurrentDirectoryA(dir.c_str()) != FALSE;
}

CurrentDirScope::~CurrentDirScope() { SetCurrentDirectoryA(saved_); }
