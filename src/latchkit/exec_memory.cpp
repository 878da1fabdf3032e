#include "exec_memory.h"

#include <windows.h>

namespace latchkit {
namespace {

// Address space comes in 64 KB reservations (the allocation granularity);
// pages are committed one by one from the current one.
constexpr size_t kReservation = 64 * 1024;

uint8_t* g_reservation = nullptr;
size_t g_used = kReservation;

}  // namespace

uint8_t* AllocateCodePage() {
  if (g_used == kReservation) {
    void* region = VirtualAlloc(nullptr, kReservation, MEM_RESERVE, PAGE_NOACCESS);
    if (region == nullptr) return nullptr;
    g_reservation = static_cast<uint8_t*>(region);
    g_used = 0;
  }
  uint8_t* page = g_reservation + g_used;
  if (VirtualAlloc(page, kCodePageSize, MEM_COMMIT, PAGE_READWRITE) == nullptr) return nullptr;
  g_used += kCodePageSize;
  return page;
}

bool SealCodePage(uint8_t* page) {
  DWORD old;
  if (!VirtualProtect(page, kCodePageSize, PAGE_EXECUTE_READ, &old)) return false;
  return FlushInstructionCache(GetCurrentProcess(), page, kCodePageSize) != 0;
}

}  // namespace latchkit
