// Every hook of a library goes through here: placed one function at a time,
// recorded only once Latchkit has placed it, and all removed by one call at
// unload. A refused attach (or a transaction held elsewhere) leaves nothing
// to remove, and the stage may be tried again at the next creation call.
#pragma once

#include <windows.h>

#include <cstddef>

// One hooked function, whatever its signature: the continuation (written by
// Latchkit) and the function it sits on.
struct StageRecord {
  void* real = nullptr;    // the continuation once placed
  void* target = nullptr;  // the function hooked; null while not placed
};

// A stage of a hook chain: the continuation called with the hook's own type.
template <typename Fn>
struct Stage : StageRecord {
  Fn Real() const { return reinterpret_cast<Fn>(real); }
  bool placed() const { return target != nullptr; }
};

// Up to N functions of one method signature, each with its own hook, for
// objects of one interface whose classes differ (each class has its own
// function behind the slot).
template <typename Fn, size_t N>
struct StageTable {
  Stage<Fn> stages[N];
  Fn hooks[N];
};

// Attaches hook on function in a transaction of its own and records it;
// true when placed (now or before), false when function is null, Latchkit
// refused, another transaction was open, or the registry is full. The first
// refusal of the library is noted in its fallback record under name (null:
// a method of no name).
bool PlaceStage(StageRecord& stage, void* function, void* hook, const char* name = nullptr);

template <typename Fn>
bool Place(Stage<Fn>& stage, void* function, Fn hook, const char* name = nullptr) {
  return PlaceStage(stage, function, reinterpret_cast<void*>(hook), name);
}

// Hooks function in the first free one of count stages unless one holds it
// already (checked and placed under one lock).
void PlaceInFirstFree(StageRecord* const* stages, void* const* hooks, size_t count, void* function);

template <typename Fn, size_t N>
void PlaceInTable(StageTable<Fn, N>& table, void* function) {
  StageRecord* stages[N];
  void* hooks[N];
  for (size_t i = 0; i < N; ++i) {
    stages[i] = &table.stages[i];
    hooks[i] = reinterpret_cast<void*>(table.hooks[i]);
  }
  PlaceInFirstFree(stages, hooks, N, function);
}

// One export to hook at load: the module, the export's name, its stage and hook.
struct ExportHook {
  const wchar_t* module;
  const char* name;
  StageRecord* stage;
  void* hook;
};

template <typename Fn>
ExportHook HookExport(const wchar_t* module, const char* name, Stage<Fn>& stage, Fn hook) {
  return {module, name, &stage, reinterpret_cast<void*>(hook)};
}

// Takes one reference to each row's module (LoadLibraryW, held until
// RemoveAllHooks) and hooks each row's export, each in a transaction of its
// own so that one refused hook leaves the others. A row whose module or
// export is missing is skipped, and so is one whose function an earlier
// row's stage holds already (one name forwarded to another's function: one
// hook on it is enough).
void PlaceExports(const ExportHook* rows, size_t count);

template <size_t N>
void PlaceExports(const ExportHook (&rows)[N]) {
  PlaceExports(rows, N);
}

// Removes every placed hook in one transaction, then releases the module
// references PlaceExports took. Latchkit's one transaction may be held for a
// moment by another thread (or another library) of the process: waits for
// it. A removal Latchkit refuses is left out so that the others come off.
// The commit runs even with nothing to remove.
void RemoveAllHooks();
