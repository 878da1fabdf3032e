#include "hook_registry.h"

#include "fallback_notes.h"
#include "latchkit.h"

namespace {

// DXGI's 9 exports and 6 tables of 3 are the most any library places.
constexpr size_t kMaxStages = 64;
constexpr size_t kMaxModules = 8;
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

HMODULE HoldModule(const wchar_t* name) {
  const HMODULE module = LoadLibraryW(name);
  if (!module) return nullptr;
  for (size_t i = 0; i < moduleCount; ++i) {
    if (modules[i] == module) {
      FreeLibrary(module);  // one reference per module is enough
      return module;
    }
  }
  if (moduleCount == kMaxModules) {
    FreeLibrary(module);
    return nullptr;
  }
  modules[moduleCount++] = module;
  return module;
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
  const PlacingLock lock;
  for (size_t i = 0; i < count; ++i) {
    const HMODULE module = HoldModule(rows[i].module);
    if (!module) continue;
    void* const function = reinterpret_cast<void*>(GetProcAddress(module, rows[i].name));
    if (!function || HeldAlready(function)) continue;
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
