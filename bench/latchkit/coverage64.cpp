// Hook coverage on x86-64: every named code export of wine's 64-bit graphics
// and system DLLs is attached in a transaction of its own, detached in
// another, and its bytes (and those of the function its jumps lead to) are
// compared with what they were. Prints hooked/total per DLL and the reasons
// for what was refused. Exits 1 when any function was left changed.
// Usage: latchkit64_coverage [dll...]   (default: the list below)
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "latchkit.h"

// The detour: jumps on through the pointer the transaction keeps, so any
// function, whatever its arguments, runs unchanged while hooked (the commit
// sets the pointer before the patch becomes reachable).
extern "C" PVOID g_coverage_pointer;
PVOID g_coverage_pointer = nullptr;
extern "C" void CoverageDetour();
asm(".text\n"
    ".globl CoverageDetour\n"
    "CoverageDetour:\n"
    "  jmp *g_coverage_pointer(%rip)\n");

namespace {

struct Export {
  std::string name;
  uint8_t* code;
};

bool IsCode(const void* p) {
  MEMORY_BASIC_INFORMATION m;
  if (VirtualQuery(p, &m, sizeof m) == 0 || m.State != MEM_COMMIT) return false;
  return (m.Protect & (PAGE_EXECUTE | PAGE_EXECUTE_READ | PAGE_EXECUTE_READWRITE | PAGE_EXECUTE_WRITECOPY)) != 0;
}

// The function a jump at the start leads to, as the library follows it:
// jmp rel32, jmp [rip+cell] (also with REX.W), a short jump into a long one.
uint8_t* Follow(uint8_t* p) {
  for (int hop = 0; hop < 16 && IsCode(p); ++hop) {
    int32_t rel;
    if (p[0] == 0xE9) {
      std::memcpy(&rel, p + 1, 4);
      p += 5 + rel;
    } else if ((p[0] == 0xFF && p[1] == 0x25) || (p[0] == 0x48 && p[1] == 0xFF && p[2] == 0x25)) {
      const size_t at = p[0] == 0x48 ? 3 : 2;
      std::memcpy(&rel, p + at, 4);
      uint8_t* cell = p + at + 4 + rel;
      uint8_t* next;
      std::memcpy(&next, cell, sizeof next);
      if (next == nullptr) return p;
      p = next;
    } else if (p[0] == 0xEB) {
      uint8_t* next = p + 2 + static_cast<int8_t>(p[1]);
      if (next[0] != 0xE9 && !(next[0] == 0xFF && next[1] == 0x25)) return p;
      p = next;
    } else {
      return p;
    }
  }
  return p;
}

struct Snapshot {
  uint8_t exportBytes[16];
  uint8_t functionBytes[16];
  uint8_t* function;
  explicit Snapshot(uint8_t* code) : function(Follow(code)) {
    std::memcpy(exportBytes, code, sizeof exportBytes);
    std::memcpy(functionBytes, function, sizeof functionBytes);
  }
  bool Same(const uint8_t* code) const {
    return std::memcmp(exportBytes, code, sizeof exportBytes) == 0 &&
           std::memcmp(functionBytes, function, sizeof functionBytes) == 0;
  }
};

// True when the function starts with a jmp rel32 to a relay that leads to the detour.
bool Placed(const uint8_t* f) {
  if (f[0] != 0xE9) return false;
  int32_t rel;
  std::memcpy(&rel, f + 1, 4);
  const uint8_t* relay = f + 5 + rel;
  void* to;
  std::memcpy(&to, relay + 6, sizeof to);
  return std::memcmp(relay, "\xFF\x25\x00\x00\x00\x00", 6) == 0 && to == reinterpret_cast<void*>(CoverageDetour);
}

LONG Change(bool attach) {
  if (LONG e = DetourTransactionBegin(); e != NO_ERROR) return e;
  DetourUpdateThread(GetCurrentThread());
  const LONG request = attach ? DetourAttach(&g_coverage_pointer, reinterpret_cast<PVOID>(CoverageDetour))
                              : DetourDetach(&g_coverage_pointer, reinterpret_cast<PVOID>(CoverageDetour));
  const LONG commit = DetourTransactionCommit();
  return request != NO_ERROR ? request : commit;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> dlls = {"d3d9.dll",     "d3d11.dll",  "dxgi.dll",  "opengl32.dll",
                                   "vulkan-1.dll", "user32.dll", "gdi32.dll", "kernel32.dll"};
  if (argc > 1) dlls.assign(argv + 1, argv + argc);
  int allHooked = 0, allTotal = 0, allChanged = 0;
  std::printf("%-14s %8s %8s %8s  refusals\n", "dll", "hooked", "total", "changed");
  for (const std::string& dll : dlls) {
    HMODULE module = LoadLibraryA(dll.c_str());
    if (module == nullptr) {
      std::printf("%-14s not loaded (error %lu)\n", dll.c_str(), GetLastError());
      continue;
    }
    std::vector<Export> exports;
    DetourEnumerateExports(module, &exports, [](PVOID context, ULONG, LPCSTR name, PVOID code) -> BOOL {
      if (name != nullptr && code != nullptr && IsCode(code))
        static_cast<std::vector<Export>*>(context)->push_back({name, static_cast<uint8_t*>(code)});
      return TRUE;
    });
    int hooked = 0, changed = 0;
    std::map<std::string, int> refusals;
    std::vector<std::string> changedNames;
    for (const Export& e : exports) {
      const Snapshot before(e.code);
      g_coverage_pointer = e.code;
      const LONG attach = Change(true);
      if (attach != NO_ERROR) {
        char reason[128];
        LatchkitLastRefusal(reason, sizeof reason);
        ++refusals[reason];
      } else if (!Placed(before.function)) {
        ++refusals["attached, but no jump at the function"];
        Change(false);
      } else if (Change(false) != NO_ERROR) {
        ++refusals["detach failed"];
      } else {
        ++hooked;
      }
      if (!before.Same(e.code) || g_coverage_pointer != e.code) {
        ++changed;
        changedNames.push_back(e.name);
      }
    }
    std::printf("%-14s %8d %8zu %8d ", dll.c_str(), hooked, exports.size(), changed);
    for (const auto& [reason, n] : refusals) std::printf(" %d x %s;", n, reason.c_str());
    std::printf("\n");
    for (const std::string& name : changedNames) std::printf("  changed after removal: %s\n", name.c_str());
    allHooked += hooked;
    allTotal += static_cast<int>(exports.size());
    allChanged += changed;
  }
  std::printf("%-14s %8d %8d %8d\n", "all", allHooked, allTotal, allChanged);
  return allChanged == 0 ? 0 : 1;
}
