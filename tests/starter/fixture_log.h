// Shared by the fixture game and the fixture launcher: one tab-separated
// line per process start in the file named by SPROCKET_FIXTURE_LOG:
// kind, process id, current directory, command line, files in user data,
// the text in UTF-8.
#pragma once

#include <windows.h>

#include <cstdio>
#include <string>

inline constexpr char kFixtureLogVariable[] = "SPROCKET_FIXTURE_LOG";
inline constexpr char kFixturePlanVariable[] = "SPROCKET_FIXTURE_PLAN";

inline std::string FixtureEnv(const char* name) {
  char value[4096];
  DWORD length = GetEnvironmentVariableA(name, value, sizeof value);
  if (length == 0 || length >= sizeof value) return "";
  return std::string(value, length);
}

// Appends one line in a single write, so readers never see half a line.
inline void AppendFixtureLine(const std::string& line) {
  std::string path = FixtureEnv(kFixtureLogVariable);
  if (path.empty()) return;
  for (int attempt = 0; attempt < 100; ++attempt) {
    HANDLE file = CreateFileA(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
      DWORD written = 0;
      WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
      CloseHandle(file);
      return;
    }
    Sleep(10);
  }
}

inline std::string FixtureUtf8(const wchar_t* wide) {
  const int length = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
  if (length <= 1) return "";
  std::string text(static_cast<size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide, -1, text.data(), length, nullptr, nullptr);
  text.resize(text.size() - 1);
  return text;
}

inline std::wstring FixtureWiden(const std::string& utf8) {
  const int length = MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, nullptr, 0);
  if (length <= 1) return L"";
  std::wstring wide(static_cast<size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, wide.data(), length);
  wide.resize(wide.size() - 1);
  return wide;
}

inline std::string CurrentDirectory() {
  wchar_t dir[1024];
  DWORD length = GetCurrentDirectoryW(1024, dir);
  if (length == 0 || length >= 1024) return "?";
  return FixtureUtf8(dir);
}
