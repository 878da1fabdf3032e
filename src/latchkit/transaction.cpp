// The transaction: requests are checked and prepared when made and applied
// together at commit, or not at all.
#include <algorithm>
#include <new>
#include <vector>

#include "hook_site.h"
#include "latchkit.h"
#include "refusal.h"
#include "thread_freeze.h"

namespace latchkit {
namespace {

enum class RequestKind : uint8_t { kAttach, kDetach };

struct Request {
  RequestKind kind;
  Hook* hook;  // new for an attach, the committed one for a detach
};

// One transaction per process. owner is the thread that opened it; every
// other field is touched only by that thread, so owner is the lock.
struct TransactionState {
  volatile LONG owner = 0;
  LONG error = NO_ERROR;  // first failed request
  std::vector<Request> requests;
  std::vector<HANDLE> threads;  // duplicated handles of enlisted threads
};

TransactionState g_transaction;
// Committed hooks, all sites.
std::vector<Hook*> g_hooks;

bool InTransaction() { return g_transaction.owner == static_cast<LONG>(GetCurrentThreadId()); }

// Keeps the reason for the caller and fails the transaction with its first one.
LONG Fail(Refusal reason, LONG systemError = NO_ERROR) {
  const LONG error = NoteRefusal(reason, systemError);
  if (g_transaction.error == NO_ERROR) g_transaction.error = error;
  return error;
}

LONG Refuse(Refusal reason) { return NoteRefusal(reason); }

bool PointerInUse(void** pointer) {
  for (const Request& r : g_transaction.requests)
    if (r.hook->pointer == pointer) return true;
  return false;
}

void EndTransaction() {
  for (const Request& r : g_transaction.requests)
    if (r.kind == RequestKind::kAttach) delete r.hook;
  g_transaction.requests.clear();
  for (HANDLE h : g_transaction.threads) CloseHandle(h);
  g_transaction.threads.clear();
  g_transaction.error = NO_ERROR;
  InterlockedExchange(&g_transaction.owner, 0);
}

// Restores the protection of the pages it made writable, however the commit ends.
class WritableCode {
 public:
  ~WritableCode() { Restore(); }
  bool Open(Site* site) {
    DWORD old;
    if (!VirtualProtect(site->patchStart, site->patchLength, PAGE_EXECUTE_READWRITE, &old)) return false;
    opened_.push_back({site, old});
    return true;
  }
  void Reserve(size_t n) { opened_.reserve(n); }
  void Restore() {
    for (const Opened& o : opened_) {
      DWORD ignored;
      VirtualProtect(o.site->patchStart, o.site->patchLength, o.protect, &ignored);
      FlushInstructionCache(GetCurrentProcess(), o.site->patchStart, o.site->patchLength);
    }
    opened_.clear();
  }

 private:
  struct Opened {
    Site* site;
    DWORD protect;
  };
  std::vector<Opened> opened_;
};

struct SitePlan {
  Site* site;
  std::vector<Hook*> hooks;  // after the commit, bottom first
  bool patch;                // bytes go from original to patched
  bool unpatch;              // and back
};

}  // namespace
}  // namespace latchkit

using namespace latchkit;

LATCHKIT_API LONG WINAPI DetourTransactionBegin(void) {
  const LONG self = static_cast<LONG>(GetCurrentThreadId());
  if (InterlockedCompareExchange(&g_transaction.owner, self, 0) != 0) return Refuse(Refusal::kNoTransaction);
  g_transaction.error = NO_ERROR;
  return NO_ERROR;
}

LATCHKIT_API LONG WINAPI DetourTransactionAbort(void) {
  if (!InTransaction()) return Refuse(Refusal::kNoTransaction);
  EndTransaction();
  return NO_ERROR;
}

LATCHKIT_API LONG WINAPI DetourUpdateThread(HANDLE thread) {
  if (!InTransaction()) return Refuse(Refusal::kNoTransaction);
  if (thread == nullptr) return Fail(Refusal::kBadThread);
  // The calling thread runs the commit itself and is never suspended.
  if (IsCallingThread(thread)) return NO_ERROR;
  const DWORD id = GetThreadId(thread);
  if (id == 0) return Fail(Refusal::kBadThread);
  for (HANDLE h : g_transaction.threads)
    if (GetThreadId(h) == id) return NO_ERROR;
  // Our own copy, so the caller may close its handle before the commit.
  if (!ReserveOneMore(g_transaction.threads)) return Fail(Refusal::kNoMemory);
  HANDLE copy = nullptr;
  if (!DuplicateHandle(GetCurrentProcess(), thread, GetCurrentProcess(), &copy, 0, FALSE, DUPLICATE_SAME_ACCESS))
    return Fail(Refusal::kSystem, static_cast<LONG>(GetLastError()));
  g_transaction.threads.push_back(copy);
  return NO_ERROR;
}

LATCHKIT_API LONG WINAPI DetourAttach(PVOID* pointer, PVOID detour) {
  if (!InTransaction()) return Refuse(Refusal::kNoTransaction);
  if (pointer == nullptr || *pointer == nullptr || detour == nullptr) return Fail(Refusal::kBadParameter);
  if (PointerInUse(pointer)) return Fail(Refusal::kPointerInUse);
  for (const Hook* h : g_hooks)
    if (h->pointer == pointer) return Fail(Refusal::kPointerInUse);  // already attached through it
  if (!ReserveOneMore(g_transaction.requests)) return Fail(Refusal::kNoMemory);
  Site* site = nullptr;
  LONG systemError = NO_ERROR;
  if (const Refusal reason = PrepareSite(*pointer, &site, &systemError); reason != Refusal::kNone)
    return Fail(reason, systemError);
  Hook* hook = new (std::nothrow) Hook;
  if (hook == nullptr) return Fail(Refusal::kNoMemory);
  hook->pointer = pointer;
  hook->detour = detour;
  hook->originalValue = *pointer;
  hook->site = site;
  g_transaction.requests.push_back({RequestKind::kAttach, hook});
  return NO_ERROR;
}

LATCHKIT_API LONG WINAPI DetourDetach(PVOID* pointer, PVOID detour) {
  if (!InTransaction()) return Refuse(Refusal::kNoTransaction);
  if (pointer == nullptr || detour == nullptr) return Fail(Refusal::kBadParameter);
  if (PointerInUse(pointer)) return Fail(Refusal::kPointerInUse);
  if (!ReserveOneMore(g_transaction.requests)) return Fail(Refusal::kNoMemory);
  for (Hook* h : g_hooks) {
    if (h->pointer == pointer && h->detour == detour) {
      g_transaction.requests.push_back({RequestKind::kDetach, h});
      return NO_ERROR;
    }
  }
  return Fail(Refusal::kNotAttached);
}

LATCHKIT_API LONG WINAPI DetourTransactionCommit(void) {
  if (!InTransaction()) return Refuse(Refusal::kNoTransaction);
  if (g_transaction.error != NO_ERROR) {
    const LONG error = g_transaction.error;
    EndTransaction();
    return error;
  }

  // Everything that allocates happens here, before any thread is stopped:
  // a suspended thread may hold the heap lock.
  std::vector<SitePlan> plans;
  plans.reserve(g_transaction.requests.size());
  for (const Request& r : g_transaction.requests) {
    Site* site = r.hook->site;
    auto it = std::find_if(plans.begin(), plans.end(), [&](const SitePlan& p) { return p.site == site; });
    if (it == plans.end()) {
      plans.push_back({site, site->hooks, false, false});
      it = plans.end() - 1;
    }
    if (r.kind == RequestKind::kAttach) {
      it->hooks.push_back(r.hook);
    } else {
      it->hooks.erase(std::find(it->hooks.begin(), it->hooks.end(), r.hook));
    }
  }
  size_t changing = 0;
  for (SitePlan& p : plans) {
    p.patch = !p.site->patched && !p.hooks.empty();
    p.unpatch = p.site->patched && p.hooks.empty();
    if (!p.patch && !p.unpatch) continue;
    ++changing;
    // Someone else rewrote the bytes since: writing ours would destroy theirs.
    if (!SiteBytesMatch(*p.site, p.site->patched)) {
      EndTransaction();
      return Refuse(Refusal::kBytesChanged);
    }
  }
  std::vector<Hook*> committed = g_hooks;
  for (const Request& r : g_transaction.requests) {
    if (r.kind == RequestKind::kAttach) committed.push_back(r.hook);
    else committed.erase(std::find(committed.begin(), committed.end(), r.hook));
  }

  WritableCode writable;
  writable.Reserve(changing);
  FrozenThreads frozen;
  if (const DWORD error = frozen.Freeze(g_transaction.threads); error != NO_ERROR) {
    EndTransaction();
    return NoteRefusal(Refusal::kSystem, static_cast<LONG>(error));
  }
  for (SitePlan& p : plans) {
    if ((p.patch || p.unpatch) && !writable.Open(p.site)) {
      const LONG error = static_cast<LONG>(GetLastError());
      writable.Restore();
      frozen.Thaw();
      EndTransaction();
      return NoteRefusal(Refusal::kSystem, error);
    }
  }

  // Nothing fails from here on. Continuations first, so a detour that becomes
  // reachable already finds its way on; then the entry cells and the bytes.
  for (SitePlan& p : plans) {
    for (size_t i = 0; i < p.hooks.size(); ++i) {
      void* next = i == 0 ? p.site->base : p.hooks[i - 1]->detour;
      if (*p.hooks[i]->pointer != next) *p.hooks[i]->pointer = next;
    }
    if (!p.hooks.empty()) InterlockedExchangePointer(const_cast<void**>(&p.site->entryCell), p.hooks.back()->detour);
    if (p.patch || p.unpatch) WritePatch(*p.site, p.patch);
  }
  writable.Restore();
  for (SitePlan& p : plans) {
    if (!p.patch && !p.unpatch) continue;
    const Site& site = *p.site;
    frozen.MoveInstructionPointers([&](uint32_t eip) { return RelocateInstructionPointer(site, p.patch, eip); });
  }
  for (const Request& r : g_transaction.requests)
    if (r.kind == RequestKind::kDetach) *r.hook->pointer = r.hook->originalValue;
  frozen.Thaw();

  for (SitePlan& p : plans) {
    p.site->hooks = std::move(p.hooks);
    if (p.patch) p.site->patched = true;
    if (p.unpatch) p.site->patched = false;
  }
  for (const Request& r : g_transaction.requests) {
    if (r.kind == RequestKind::kDetach) delete r.hook;
  }
  g_hooks = std::move(committed);
  // Attach hooks now belong to g_hooks and must survive EndTransaction.
  g_transaction.requests.clear();
  EndTransaction();
  return NO_ERROR;
}
