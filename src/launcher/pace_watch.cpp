#include "pace_watch.h"

#include <cstring>

#include "pacing_state.h"
#include "protocol.h"

namespace {

const void* SharedSection(HMODULE module) {
  const auto* base = reinterpret_cast<const BYTE*>(module);
  const auto* nt =
      reinterpret_cast<const IMAGE_NT_HEADERS*>(base + reinterpret_cast<const IMAGE_DOS_HEADER*>(base)->e_lfanew);
  const IMAGE_SECTION_HEADER* section = IMAGE_FIRST_SECTION(nt);
  for (WORD i = 0; i < nt->FileHeader.NumberOfSections; ++i, ++section) {
    if (std::strncmp(reinterpret_cast<const char*>(section->Name), kSharedSectionName, IMAGE_SIZEOF_SHORT_NAME) != 0) {
      continue;
    }
    return section->Misc.VirtualSize >= sizeof(PacingState) ? base + section->VirtualAddress : nullptr;
  }
  return nullptr;
}

struct WindowSearch {
  DWORD processId;
  bool found;
};

BOOL CALLBACK FindProcessWindow(HWND window, LPARAM context) {
  auto* search = reinterpret_cast<WindowSearch*>(context);
  DWORD owner = 0;
  GetWindowThreadProcessId(window, &owner);
  if (owner == search->processId && IsWindowVisible(window)) {
    search->found = true;
    return FALSE;
  }
  return TRUE;
}

}  // namespace

PaceWatch::PaceWatch(const wchar_t* libraryPath)
    : module_(LoadLibraryExW(libraryPath, nullptr, DONT_RESOLVE_DLL_REFERENCES)) {
  if (module_) record_ = SharedSection(module_);
}

PaceWatch::~PaceWatch() {
  if (module_) FreeLibrary(module_);
}

bool PaceWatch::FramesSeen() const {
  if (!record_) return true;
  const auto* state = static_cast<const volatile PacingState*>(record_);
  return state->clockMs != 0 || state->framesInWindow != 0 || state->measuredFps != 0;
}

bool ProcessHasWindow(DWORD processId) {
  WindowSearch search{processId, false};
  EnumWindows(FindProcessWindow, reinterpret_cast<LPARAM>(&search));
  return search.found;
}
