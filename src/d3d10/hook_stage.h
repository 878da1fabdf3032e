// Hooks placed one function at a time, recorded only once Latchkit has placed
// them, so that a failed attach (or a transaction held elsewhere) leaves
// nothing to remove and may be tried again at the next creation call.
#pragma once

#include <windows.h>

#include <cstddef>

#include "hook_library.h"
#include "latchkit.h"

// One hooked function: the continuation and the function it sits on.
template <typename Fn>
struct Stage {
  Fn real = nullptr;         // the continuation once placed
  void* target = nullptr;    // the function hooked; null while not placed
};

// Up to N functions of one method signature, each with its own hook, for
// objects of one interface whose classes differ (each class has its own
// function behind the slot).
template <typename Fn, size_t N>
struct StageTable {
  Stage<Fn> stages[N];
  Fn hooks[N];
};

// Attaches hook on function; false (the stage unchanged) when Latchkit
// refused or another thread's transaction was open.
template <typename Fn>
bool Place(Stage<Fn>& stage, void* function, Fn hook) {
  if (stage.target || !function) return stage.target != nullptr;
  stage.real = reinterpret_cast<Fn>(function);
  if (!AttachOne(&stage.real, hook)) return false;
  stage.target = function;
  return true;
}

// Hooks function in the first free entry unless one holds it already.
template <typename Fn, size_t N>
void PlaceInTable(StageTable<Fn, N>& table, void* function) {
  if (!function) return;
  for (const Stage<Fn>& stage : table.stages) {
    if (stage.target == function) return;
  }
  for (size_t i = 0; i < N; ++i) {
    if (!table.stages[i].target) {
      Place(table.stages[i], function, table.hooks[i]);
      return;
    }
  }
}

// Queues the removal of a placed stage in the open transaction and forgets it.
template <typename Fn>
void Remove(Stage<Fn>& stage, Fn hook) {
  if (!stage.target) return;
  DetourDetach(reinterpret_cast<PVOID*>(&stage.real), reinterpret_cast<PVOID>(hook));
  stage.target = nullptr;
}

template <typename Fn, size_t N>
void RemoveTable(StageTable<Fn, N>& table) {
  for (size_t i = 0; i < N; ++i) Remove(table.stages[i], table.hooks[i]);
}
