// The transaction: requests are checked and prepared when made and applied
// together at commit, or not at all. The committed hooks are the sites' own
// lists; nothing else keeps them.
#include <algorithm>
#include <new>
#include <vector>

#include "allocation.h"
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

bool InTransaction() { return g_transaction.owner == static_cast<LONG>(GetCurrentThreadId()); }

// Keeps the reason for the caller and fails the transaction with its first one.
LONG Fail(Refusal reason, LONG systemError = NO_ERROR) {
  const LONG error = NoteRefusal(reason, systemError);
  if (g_transaction.error == NO_ERROR) g_transaction.error = error;
  return error;
}

LONG Refuse(Refusal reason, LONG systemError = NO_ERROR) { return NoteRefusal(reason, systemError); }

bool PointerInUse(void** pointer) {
  for (const Request& r : g_transaction.requests)
    if (r.hook->pointer == pointer) return true;
  return false;
}

// The committed hook through pointer (and with detour, unless null), or null.
Hook* FindCommitted(void** pointer, void* detour) {
  for (Site* site : Sites())
    for (Hook* h : site->hooks)
      if (h->pointer == pointer && (detour == nullptr || h->detour == detour)) return h;
  return nullptr;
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

LONG EndWith(LONG result) {
  EndTransaction();
  return result;
}

// Restores the protection of the pages it made writable, however the commit ends.
class WritableCode {
 public:
  ~WritableCode() { Restore(); }
  bool Reserve(size_t n) { return TryReserve(opened_, n); }
  bool Open(void* start, size_t length) {
    DWORD old;
    if (!VirtualProtect(start, length, PAGE_EXECUTE_READWRITE, &old)) return false;
    opened_.push_back({start, length, old});  // reserved: cannot grow
    return true;
  }
  // Newest first: two openings in one page (two targets there) give it back
  // the protection it had before the first.
  void Restore() {
    for (auto it = opened_.rbegin(); it != opened_.rend(); ++it) {
      const Opened& o = *it;
      DWORD ignored;
      VirtualProtect(o.start, o.length, o.protect, &ignored);
      FlushInstructionCache(GetCurrentProcess(), o.start, o.length);
    }
    opened_.clear();
  }

 private:
  struct Opened {
    void* start;
    size_t length;
    DWORD protect;
  };
  std::vector<Opened> opened_;
};

// What the commit does to one site.
struct SitePlan {
  Site* site;
  std::vector<Hook*> hooks;  // after the commit, bottom first
  bool patch;                // bytes go from original to patched
  bool unpatch;              // and back
  bool Changes() const { return patch || unpatch; }
  // The stub's cell takes a new topmost detour.
  bool NewTop() const { return !hooks.empty() && *site->cell != hooks.back()->detour; }
};

struct CommitPlan {
  std::vector<SitePlan> sites;
  size_t changing = 0;  // protections to open: patched bytes and cells in code
};

// Step 1, plan: each touched site's hook list after the commit. Everything
// that allocates happens here, before any thread is stopped: a suspended
// thread may hold the heap lock.
Refusal Plan(CommitPlan* plan) {
  const size_t requests = g_transaction.requests.size();
  if (!TryReserve(plan->sites, requests)) return Refusal::kNoMemory;
  for (const Request& r : g_transaction.requests) {
    Site* site = r.hook->site;
    auto it = std::find_if(plan->sites.begin(), plan->sites.end(), [&](const SitePlan& p) { return p.site == site; });
    if (it == plan->sites.end()) {
      plan->sites.push_back({site, {}, false, false});
      it = plan->sites.end() - 1;
      if (!TryReserve(it->hooks, site->hooks.size() + requests)) return Refusal::kNoMemory;
      it->hooks.assign(site->hooks.begin(), site->hooks.end());
    }
    if (r.kind == RequestKind::kAttach)
      it->hooks.push_back(r.hook);
    else
      it->hooks.erase(std::find(it->hooks.begin(), it->hooks.end(), r.hook));
  }
  for (SitePlan& p : plan->sites) {
    p.patch = !p.site->patched && !p.hooks.empty();
    p.unpatch = p.site->patched && p.hooks.empty();
    if (p.Changes()) ++plan->changing;
    if (p.site->cellInCode && p.NewTop()) ++plan->changing;
  }
  return Refusal::kNone;
}

// Step 2, verify: someone else may have rewritten the bytes since the
// request; writing ours would destroy theirs.
Refusal Verify(const CommitPlan& plan) {
  for (const SitePlan& p : plan.sites)
    if (p.Changes() && !SiteBytesMatch(*p.site, p.site->patched)) return Refusal::kBytesChanged;
  return Refusal::kNone;
}

// Step 4, protect: the changing bytes (and the relay cells that change)
// become writable. The system error on failure.
DWORD Protect(const CommitPlan& plan, WritableCode* writable) {
  for (const SitePlan& p : plan.sites) {
    if (p.Changes() && !writable->Open(p.site->patchStart, p.site->patchLength)) return GetLastError();
    if (p.site->cellInCode && p.NewTop() && !writable->Open(const_cast<void**>(p.site->cell), sizeof(void*)))
      return GetLastError();
  }
  return NO_ERROR;
}

// Step 5, write: nothing fails from here on. Continuations first, so a detour
// that becomes reachable already finds its way on; then the entry cells and
// the bytes; a detached pointer gets its value from before the attach.
void Write(const CommitPlan& plan) {
  for (const SitePlan& p : plan.sites) {
    for (size_t i = 0; i < p.hooks.size(); ++i) {
      void* next = i == 0 ? p.site->base : p.hooks[i - 1]->detour;
      if (*p.hooks[i]->pointer != next) *p.hooks[i]->pointer = next;
    }
    if (p.NewTop()) InterlockedExchangePointer(const_cast<void**>(p.site->cell), p.hooks.back()->detour);
    if (p.Changes()) WritePatch(*p.site, p.patch);
  }
  for (const Request& r : g_transaction.requests)
    if (r.kind == RequestKind::kDetach) *r.hook->pointer = r.hook->originalValue;
}

// Step 6, move threads: a stopped thread inside bytes that changed goes on
// at the same instruction in their new place.
void MoveThreads(const CommitPlan& plan, FrozenThreads* frozen) {
  for (const SitePlan& p : plan.sites) {
    if (!p.Changes()) continue;
    const Site& site = *p.site;
    frozen->MoveInstructionPointers([&](uintptr_t ip) { return RelocateInstructionPointer(site, p.patch, ip); });
  }
}

// Step 7, books: the sites take their new lists; detached hooks go.
void KeepBooks(CommitPlan* plan) {
  for (SitePlan& p : plan->sites) {
    p.site->hooks.swap(p.hooks);
    if (p.patch) p.site->patched = true;
    if (p.unpatch) p.site->patched = false;
  }
  for (const Request& r : g_transaction.requests)
    if (r.kind == RequestKind::kDetach) delete r.hook;
  // Attached hooks now belong to their sites and must survive EndTransaction.
  g_transaction.requests.clear();
}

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
  if (!ReserveOneMore(g_transaction.threads)) return Fail(Refusal::kNoMemory);
  // Our own copy, so the caller may close its handle before the commit.
  HANDLE copy = nullptr;
  if (!DuplicateHandle(GetCurrentProcess(), thread, GetCurrentProcess(), &copy, 0, FALSE, DUPLICATE_SAME_ACCESS))
    return Fail(Refusal::kSystem, static_cast<LONG>(GetLastError()));
  g_transaction.threads.push_back(copy);
  return NO_ERROR;
}

LATCHKIT_API LONG WINAPI DetourAttach(PVOID* pointer, PVOID detour) {
  if (!InTransaction()) return Refuse(Refusal::kNoTransaction);
  if (pointer == nullptr || *pointer == nullptr || detour == nullptr) return Fail(Refusal::kBadParameter);
  if (PointerInUse(pointer) || FindCommitted(pointer, nullptr) != nullptr) return Fail(Refusal::kPointerInUse);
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
  Hook* hook = FindCommitted(pointer, detour);
  if (hook == nullptr) return Fail(Refusal::kNotAttached);
  g_transaction.requests.push_back({RequestKind::kDetach, hook});
  return NO_ERROR;
}

LATCHKIT_API LONG WINAPI DetourTransactionCommit(void) {
  if (!InTransaction()) return Refuse(Refusal::kNoTransaction);
  if (g_transaction.error != NO_ERROR) return EndWith(g_transaction.error);

  CommitPlan plan;
  if (const Refusal reason = Plan(&plan); reason != Refusal::kNone) return EndWith(Refuse(reason));
  if (const Refusal reason = Verify(plan); reason != Refusal::kNone) return EndWith(Refuse(reason));
  WritableCode writable;
  if (!writable.Reserve(plan.changing)) return EndWith(Refuse(Refusal::kNoMemory));

  // Step 3, freeze.
  FrozenThreads frozen;
  if (const DWORD error = frozen.Freeze(g_transaction.threads); error != NO_ERROR)
    return EndWith(error == ERROR_NOT_ENOUGH_MEMORY ? Refuse(Refusal::kNoMemory)
                                                    : Refuse(Refusal::kSystem, static_cast<LONG>(error)));
  if (const DWORD error = Protect(plan, &writable); error != NO_ERROR) {
    writable.Restore();
    frozen.Thaw();
    return EndWith(Refuse(Refusal::kSystem, static_cast<LONG>(error)));
  }
  Write(plan);
  writable.Restore();
  MoveThreads(plan, &frozen);
  frozen.Thaw();
  KeepBooks(&plan);
  return EndWith(NO_ERROR);
}
