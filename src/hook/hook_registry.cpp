#include "hook_registry.h"

#include "fallback_notes.h"
#include "latchkit.h"

namespace {

// Room for every API's stages at once (the universal library): DXGI's 9
// exports and 6 tables of 3 are the most of one API.
constexpr size_t kMaxStages = 128;
constexpr size_t kMaxModules = 16;
// How long the unload waits for a transaction held elsewhere: 1 ms a try.
constexpr int kBeginTries = 1000;

struct Placed {
  StageRecord* stage;
  void* hook;
};

// Per process, not shared.
Placed placed[kMaxStages];
size_t placedCount = 0;
HMODULE modules[kMaxModules];
size_t moduleCount = 0;

// Latchkit has one transaction per process; this keeps two of the game's
// threads creating objects at once from placing the same stage twice.
SRWLOCK placing = SRWLOCK_INIT;

class PlacingLock {
 public:
  PlacingLock() { AcquireSRWLockExclusive(&placing); }
  ~PlacingLock() { ReleaseSRWLockExclusive(&placing); }
  PlacingLock(const PlacingLock&) = delete;
  PlacingLock& operator=(const PlacingLock&) = delete;
};

// One transaction naming only the calling thread. A refused hook leaves the
// stage unplaced, so that the unload never asks to remove a hook that is not
// there (which would fail the whole removal and leave every other in place).
bool PlaceLocked(StageRecord& stage, void* function, void* hook, const char* name) {
  if (stage.target) return true;
  if (!function || placedCount == kMaxStages) return false;
  stage.real = function;
  if (DetourTransactionBegin() != NO_ERROR) {
    stage.real = nullptr;
    return false;
  }
  DetourUpdateThread(GetCurrentThread());
  if (DetourAttach(&stage.real, hook) != NO_ERROR) {
    NoteRefusedStage(name);
    DetourTransactionAbort();
    stage.real = nullptr;
    return false;
  }
  if (DetourTransactionCommit() != NO_ERROR) {
    NoteRefusedStage(name);
    stage.real = nullptr;
    return false;
  }
  stage.target = function;
  placed[placedCount++] = {&stage, hook};
  return true;
}

bool HeldAlready(void* function) {
  for (size_t i = 0; i < placedCount; ++i) {
    if (placed[i].stage->target == function) return true;
  }
  return false;
}

// One reference to a module the process has loaded already, never loading
// one: the universal library must not bring an API into a game that does
// not use it (an API's own library imports its DLLs, so they are loaded).
// Called without the placing lock: the loader's lock may be taken here, and
// a thread that holds that lock (a DLL's entry loading an API) may be
// waiting for the placing lock.
HMODULE HoldModule(const wchar_t* name) {
  HMODULE module = nullptr;
  if (!GetModuleHandleExW(0, name, &module)) return nullptr;
  bool kept = false, heldAlready = false;
  {
    const PlacingLock lock;
    for (size_t i = 0; i < moduleCount && !heldAlready; ++i) heldAlready = modules[i] == module;
    if (!heldAlready && moduleCount < kMaxModules) {
      modules[moduleCount++] = module;
      kept = true;
    }
  }
  if (kept) return module;
  // One reference per module is enough; a full list keeps none.
  FreeLibrary(module);
  return heldAlready ? module : nullptr;
}

bool BeginWaiting() {
  for (int tries = 0; DetourTransactionBegin() != NO_ERROR; ++tries) {
    if (tries == kBeginTries) return false;
    Sleep(1);
  }
  DetourUpdateThread(GetCurrentThread());
  return true;
}

}  // namespace

bool PlaceStage(StageRecord& stage, void* function, void* hook, const char* name) {
  const PlacingLock lock;
  return PlaceLocked(stage, function, hook, name);
}

void PlaceInFirstFree(StageRecord* const* stages, void* const* hooks, size_t count, void* function) {
  if (!function) return;
  const PlacingLock lock;
  for (size_t i = 0; i < count; ++i) {
    if (stages[i]->target == function) return;
  }
  for (size_t i = 0; i < count; ++i) {
    if (!stages[i]->target) {
      PlaceLocked(*stages[i], function, hooks[i], nullptr);
      return;
    }
  }
}

void PlaceExports(const ExportHook* rows, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    // Module and export found before the placing lock (see HoldModule).
    const HMODULE module = HoldModule(rows[i].module);
    if (!module) continue;
    void* const function = reinterpret_cast<void*>(GetProcAddress(module, rows[i].name));
    if (!function) continue;
    const PlacingLock lock;
    if (HeldAlready(function)) continue;
    PlaceLocked(*rows[i].stage, function, rows[i].hook, rows[i].name);
  }
}

void RemoveAllHooks() {
  const PlacingLock lock;
  // Without a transaction every hook stays, and so do the modules under them.
  if (!BeginWaiting()) return;
  bool refused[kMaxStages] = {};
  for (size_t i = placedCount; i-- > 0;) {
    if (refused[i]) continue;
    if (DetourDetach(&placed[i].stage->real, placed[i].hook) == NO_ERROR) continue;
    // Start again without it.
    refused[i] = true;
    DetourTransactionAbort();
    if (!BeginWaiting()) return;
    i = placedCount;
  }
  DetourTransactionCommit();
  // Latchkit has put each continuation back to the function itself, which a
  // thread still inside a hook may call safely.
  for (size_t i = 0; i < placedCount; ++i) placed[i].stage->target = nullptr;
  placedCount = 0;
  while (moduleCount > 0) FreeLibrary(modules[--moduleCount]);
}
