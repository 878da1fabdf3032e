#include "memory_query.h"

#include <windows.h>

namespace latchkit {
namespace {

bool Allows(DWORD protect, Access access) {
  if (protect & (PAGE_GUARD | PAGE_NOACCESS)) return false;
  constexpr DWORD kExecutable = PAGE_EXECUTE | PAGE_EXECUTE_READ | PAGE_EXECUTE_READWRITE | PAGE_EXECUTE_WRITECOPY;
  constexpr DWORD kReadable = PAGE_READONLY | PAGE_READWRITE | PAGE_WRITECOPY | PAGE_EXECUTE_READ |
                              PAGE_EXECUTE_READWRITE | PAGE_EXECUTE_WRITECOPY;
  return (protect & (access == Access::kExecute ? kExecutable : kReadable)) != 0;
}

}  // namespace

size_t AccessibleBytes(const void* p, size_t max, Access access, MemoryRegion* cache) {
  const uintptr_t from = reinterpret_cast<uintptr_t>(p);
  const uintptr_t limit = from + max < from ? UINTPTR_MAX : from + max;
  uintptr_t at = from;
  while (at < limit) {
    if (cache != nullptr && cache->access == access && at >= cache->start && at < cache->end) {
      at = cache->end;
      continue;
    }
    MEMORY_BASIC_INFORMATION info;
    if (VirtualQuery(reinterpret_cast<LPCVOID>(at), &info, sizeof(info)) == 0) break;
    if (info.State != MEM_COMMIT || !Allows(info.Protect, access)) break;
    const uintptr_t regionEnd = reinterpret_cast<uintptr_t>(info.BaseAddress) + info.RegionSize;
    if (regionEnd <= at) break;
    if (cache != nullptr) *cache = {reinterpret_cast<uintptr_t>(info.BaseAddress), regionEnd, access};
    at = regionEnd;
  }
  return (at < limit ? at : limit) - from;
}

}  // namespace latchkit
