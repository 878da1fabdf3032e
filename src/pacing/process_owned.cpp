#include "process_owned.h"

#include <cwchar>

constinit ProcessOwned processOwned;

// The log lies beside the library itself: the launcher loads the library
// from its current directory, so the game's process appends to the very
// file that the launcher's open created. Never a path from the shared record.
FILE* OpenBesideLibrary(const wchar_t* name, const wchar_t* mode) {
  HMODULE self = nullptr;
  if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                          reinterpret_cast<LPCWSTR>(&OpenBesideLibrary), &self)) {
    return nullptr;
  }
  wchar_t path[MAX_PATH + 32];
  DWORD length = GetModuleFileNameW(self, path, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return nullptr;
  wchar_t* slash = wcsrchr(path, L'\\');
  size_t folderLength = slash ? static_cast<size_t>(slash - path + 1) : 0;
  if (folderLength + wcslen(name) >= sizeof path / sizeof path[0]) return nullptr;
  wcscpy(path + folderLength, name);
  return _wfopen(path, mode);
}

void OwnLog::Open(const wchar_t* mode, uint32_t generation) {
  Close();
  stream_ = OpenBesideLibrary(kLogFileName, mode);
  generation_ = generation;
  tried_ = true;
}

void OwnLog::Close() {
  if (stream_) fclose(stream_);
  stream_ = nullptr;
}

void OwnFont::Adopt(HFONT font) {
  if (font_ && font_ != font) DeleteObject(font_);
  font_ = font;
}

void OwnFont::Release() {
  if (!font_) return;
  DeleteObject(font_);
  font_ = nullptr;
}

void ProcessOwned::Release() {
  font.Release();
  log.Close();
  timer.Close();
  waits = {};
}
