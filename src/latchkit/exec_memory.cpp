#include "exec_memory.h"

#include <windows.h>

#include <vector>

#include "allocation.h"

namespace latchkit {
namespace {

// Address space comes in 64 KB reservations (the allocation granularity);
// pages are committed one by one from a reservation.
constexpr size_t kReservation = 64 * 1024;

struct Reservation {
  uint8_t* base;
  size_t used;
};

#ifdef _WIN64
// A rel32 reaches 2 GB either way; the whole reservation keeps a margin.
constexpr uint64_t kReach = 0x7FF00000;

// Newest last; searched for one near the target with a page left.
std::vector<Reservation> g_reservations;

uint64_t Distance(uintptr_t a, uintptr_t b) { return a > b ? a - b : b - a; }

bool ReservationReaches(uintptr_t base, uintptr_t target) {
  return Distance(base, target) <= kReach && Distance(base + kReservation, target) <= kReach;
}

// Tries to reserve the free region's granules from the target outwards,
// above the target first, then below it.
uint8_t* ReserveNear(uintptr_t target) {
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  const uintptr_t lowest = reinterpret_cast<uintptr_t>(info.lpMinimumApplicationAddress);
  const uintptr_t highest = reinterpret_cast<uintptr_t>(info.lpMaximumApplicationAddress);
  const uintptr_t granule = info.dwAllocationGranularity;
  const uintptr_t low = target > lowest + kReach ? target - kReach : lowest;
  const uintptr_t high = highest - target > kReach ? target + kReach : highest;
  auto tryAt = [&](uintptr_t at) -> uint8_t* {
    if (!ReservationReaches(at, target)) return nullptr;
    return static_cast<uint8_t*>(VirtualAlloc(reinterpret_cast<void*>(at), kReservation, MEM_RESERVE, PAGE_NOACCESS));
  };
  MEMORY_BASIC_INFORMATION m;
  // Upwards: each free region's first granule.
  for (uintptr_t at = (target + granule - 1) / granule * granule; at < high;) {
    if (VirtualQuery(reinterpret_cast<void*>(at), &m, sizeof m) == 0) break;
    const uintptr_t regionEnd = reinterpret_cast<uintptr_t>(m.BaseAddress) + m.RegionSize;
    if (m.State == MEM_FREE) {
      const uintptr_t first = (reinterpret_cast<uintptr_t>(m.BaseAddress) + granule - 1) / granule * granule;
      if (first + kReservation <= regionEnd)
        if (uint8_t* r = tryAt(first)) return r;
    }
    at = (regionEnd + granule - 1) / granule * granule;
  }
  // Downwards, granule by granule through free space (a free region is
  // described from the address asked on up), allocation by allocation otherwise.
  for (uintptr_t at = target / granule * granule; at > low && at >= granule;) {
    const uintptr_t probe = at - granule;
    if (VirtualQuery(reinterpret_cast<void*>(probe), &m, sizeof m) == 0) break;
    const uintptr_t regionStart = reinterpret_cast<uintptr_t>(m.BaseAddress);
    if (m.State == MEM_FREE) {
      if (m.RegionSize >= kReservation)
        if (uint8_t* r = tryAt(probe)) return r;
      at = probe;
    } else {
      const uintptr_t start = m.AllocationBase != nullptr ? reinterpret_cast<uintptr_t>(m.AllocationBase) : regionStart;
      at = start / granule * granule;
    }
  }
  return nullptr;
}

Reservation* FindReservation(uintptr_t target) {
  for (size_t i = g_reservations.size(); i-- > 0;) {
    Reservation& r = g_reservations[i];
    if (r.used < kReservation && ReservationReaches(reinterpret_cast<uintptr_t>(r.base), target)) return &r;
  }
  if (!ReserveOneMore(g_reservations)) return nullptr;
  uint8_t* base = ReserveNear(target);
  if (base == nullptr) return nullptr;
  g_reservations.push_back({base, 0});
  return &g_reservations.back();
}
#else
Reservation g_current = {nullptr, kReservation};

Reservation* FindReservation(uintptr_t) {
  if (g_current.used == kReservation) {
    void* region = VirtualAlloc(nullptr, kReservation, MEM_RESERVE, PAGE_NOACCESS);
    if (region == nullptr) return nullptr;
    g_current = {static_cast<uint8_t*>(region), 0};
  }
  return &g_current;
}
#endif

}  // namespace

uint8_t* AllocateCodePage(const void* target) {
  Reservation* r = FindReservation(reinterpret_cast<uintptr_t>(target));
  if (r == nullptr) return nullptr;
  uint8_t* page = r->base + r->used;
  if (VirtualAlloc(page, kCodePageSize, MEM_COMMIT, PAGE_READWRITE) == nullptr) return nullptr;
  r->used += kCodePageSize;
  return page;
}

bool CodePageReaches(const uint8_t* page, const void* target) {
#ifdef _WIN64
  return Distance(reinterpret_cast<uintptr_t>(page), reinterpret_cast<uintptr_t>(target)) <= kReach - kCodePageSize;
#else
  (void)page;
  (void)target;
  return true;
#endif
}

bool SealCodePage(uint8_t* page) {
  DWORD old;
  if (!VirtualProtect(page, kCodePageSize, PAGE_EXECUTE_READ, &old)) return false;
  return FlushInstructionCache(GetCurrentProcess(), page, kCodePageSize) != 0;
}

}  // namespace latchkit
