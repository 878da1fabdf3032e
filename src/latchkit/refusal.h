// Why a request was refused, kept for the caller to read, and the one place
// where reasons become the Win32 codes the Detours-style calls return.
#pragma once

#include <windows.h>

#include <cstdint>

#include "trampoline.h"

namespace latchkit {

enum class Refusal : uint8_t {
  kNone,
  kNoTransaction,        // no transaction open on this thread, or one open already
  kPointerInUse,         // the pointer is named twice, or already attached through
  kBadParameter,         // null pointer, null *pointer or null detour
  kBadThread,            // a handle that names no thread
  kNotAttached,          // detach of a pair that is not attached
  kNotCode,              // the target or a jump it starts with leads to no executable code
  kJumpCircle,           // the target's jumps run in a circle
  kFunctionTooShort,     // ends before the 5 bytes a jump needs, with no padding to use
  kUnknownInstruction,   // an instruction the decoder does not know
  kLoopInstruction,      // loop/jecxz in the bytes to move
  kBranchIntoPatch,      // a moved branch lands inside the overwritten bytes
  kUnrelocatableBranch,  // 16-bit relative branch in the bytes to move
  kRipOutOfReach,        // x86-64: a moved RIP-relative operand cannot reach its memory from the trampoline
  kBranchOutOfReach,     // x86-64: a moved xbegin cannot reach its target from the trampoline
  kNoNearMemory,         // x86-64: no free memory within 2 GB of the target for the relay
  kBytesChanged,         // at commit: someone else rewrote the function since
  kNoMemory,             // no memory for the trampoline or the books
  kSystem,               // a system call failed; its code is kept
};

// The Win32 code a reason is reported as; kSystem gives systemError.
LONG ErrorFor(Refusal reason, LONG systemError = NO_ERROR);
// A short text for the reason.
const char* RefusalText(Refusal reason);
// The reason a trampoline could not be built.
Refusal RefusalFor(HookFailure failure);

// Keeps reason as the process's last refusal and returns its Win32 code.
LONG NoteRefusal(Refusal reason, LONG systemError = NO_ERROR);

}  // namespace latchkit
