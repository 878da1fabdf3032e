#include "process_owned.h"

#include <cwchar>
#include <string>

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
  // Any folder name, and any length the system gives (beyond MAX_PATH too).
  constexpr DWORD kCapacity = 32768;
  std::wstring path(kCapacity + 16, L'\0');
  DWORD length = GetModuleFileNameW(self, path.data(), kCapacity);
  if (length == 0 || length >= kCapacity) return nullptr;
  const size_t slash = path.find_last_of(L'\\', length);
  path.resize(slash == std::wstring::npos ? 0 : slash + 1);
  path += name;
  return _wfopen(path.c_str(), mode);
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
