#include "refusal.h"

#include <cstring>

#include "latchkit.h"

namespace latchkit {
namespace {

struct LastRefusal {
  volatile LONG error = NO_ERROR;
  volatile Refusal reason = Refusal::kNone;
};
LastRefusal g_last;

}  // namespace

LONG ErrorFor(Refusal reason, LONG systemError) {
  switch (reason) {
    case Refusal::kNone:
      return NO_ERROR;
    case Refusal::kNoTransaction:
    case Refusal::kPointerInUse:
      return ERROR_INVALID_OPERATION;
    case Refusal::kBadParameter:
      return ERROR_INVALID_PARAMETER;
    case Refusal::kBadThread:
      return ERROR_INVALID_HANDLE;
    case Refusal::kNotAttached:
      return ERROR_NOT_FOUND;
    case Refusal::kNotCode:
      return ERROR_INVALID_ADDRESS;
    case Refusal::kFunctionTooShort:
    case Refusal::kBytesChanged:
      return ERROR_INVALID_BLOCK;
    case Refusal::kUnknownInstruction:
      return ERROR_INVALID_DATA;
    case Refusal::kJumpCircle:
    case Refusal::kLoopInstruction:
    case Refusal::kBranchIntoPatch:
    case Refusal::kUnrelocatableBranch:
    case Refusal::kRipOutOfReach:
    case Refusal::kBranchOutOfReach:
      return ERROR_NOT_SUPPORTED;
    case Refusal::kNoNearMemory:
    case Refusal::kNoMemory:
      return ERROR_NOT_ENOUGH_MEMORY;
    case Refusal::kSystem:
      return systemError != NO_ERROR ? systemError : ERROR_GEN_FAILURE;
  }
  return ERROR_GEN_FAILURE;
}

const char* RefusalText(Refusal reason) {
  switch (reason) {
    case Refusal::kNone:
      return "";
    case Refusal::kNoTransaction:
      return "no transaction open on this thread, or one open already";
    case Refusal::kPointerInUse:
      return "pointer named twice or already attached";
    case Refusal::kBadParameter:
      return "null pointer, target or detour";
    case Refusal::kBadThread:
      return "handle names no thread";
    case Refusal::kNotAttached:
      return "pair is not attached";
    case Refusal::kNotCode:
      return "target leads to no executable code";
    case Refusal::kJumpCircle:
      return "target's jumps run in a circle";
    case Refusal::kFunctionTooShort:
      return "function too short for a jump, no padding after it";
    case Refusal::kUnknownInstruction:
      return "unknown instruction";
    case Refusal::kLoopInstruction:
      return "loop or jecxz in the bytes to move";
    case Refusal::kBranchIntoPatch:
      return "branch into the bytes to move, not to a moved instruction";
    case Refusal::kUnrelocatableBranch:
      return "16-bit relative branch in the bytes to move";
    case Refusal::kRipOutOfReach:
      return "RIP-relative operand in the bytes to move out of the trampoline's reach";
    case Refusal::kBranchOutOfReach:
      return "xbegin in the bytes to move out of the trampoline's reach";
    case Refusal::kNoNearMemory:
      return "no free memory within 2 GB of the target for the jump's relay";
    case Refusal::kBytesChanged:
      return "function changed by someone else since the request";
    case Refusal::kNoMemory:
      return "out of memory";
    case Refusal::kSystem:
      return "system call failed";
  }
  return "?";
}

Refusal RefusalFor(HookFailure failure) {
  switch (failure) {
    case HookFailure::kNone:
      return Refusal::kNone;
    case HookFailure::kUnknownInstruction:
      return Refusal::kUnknownInstruction;
    case HookFailure::kFunctionTooShort:
      return Refusal::kFunctionTooShort;
    case HookFailure::kLoopInstruction:
      return Refusal::kLoopInstruction;
    case HookFailure::kBranchIntoPatch:
      return Refusal::kBranchIntoPatch;
    case HookFailure::kUnrelocatableBranch:
      return Refusal::kUnrelocatableBranch;
    case HookFailure::kRipOutOfReach:
      return Refusal::kRipOutOfReach;
    case HookFailure::kBranchOutOfReach:
      return Refusal::kBranchOutOfReach;
  }
  return Refusal::kUnknownInstruction;
}

LONG NoteRefusal(Refusal reason, LONG systemError) {
  const LONG error = ErrorFor(reason, systemError);
  g_last.reason = reason;
  g_last.error = error;
  return error;
}

}  // namespace latchkit

// The refused request's code and reason stay until the next refusal; a request
// that succeeds does not clear them.
LATCHKIT_API LONG WINAPI LatchkitLastRefusal(LPSTR text, DWORD size) {
  const latchkit::Refusal reason = latchkit::g_last.reason;
  const LONG error = latchkit::g_last.error;
  if (text != nullptr && size > 0) {
    const char* reasonText = latchkit::RefusalText(reason);
    const size_t n = std::strlen(reasonText) < size - 1 ? std::strlen(reasonText) : size - 1;
    std::memcpy(text, reasonText, n);
    text[n] = '\0';
  }
  return error;
}
