// The entry of every hook library: the present-nesting guard and its own
// hooks at load (PlaceLoadHooks), every hook off at unload. Never refuses
// to load.
#include <windows.h>

#include "hook_library.h"
#include "hook_registry.h"
#include "present_nesting.h"

// Every library must name what it imports from its API (hook_library.h).
[[gnu::used]] const void* const* const importsKept = pacemarkImports;

BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) {
    DisableThreadLibraryCalls(module);
    // Both before any hook: PlaceLoadHooks asks PresentNesting::Ready, and a
    // refused stage is noted in the record.
    fallbackRecord = &sharedSection.fallback;
    PresentNesting::Open();
    PlaceLoadHooks();
  }
  if (reason == DLL_PROCESS_DETACH) {
    RemoveAllHooks();
    PresentNesting::Close();
  }
  return TRUE;
}
