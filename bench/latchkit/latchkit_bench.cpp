// Cost of a call through a Latchkit hook against a direct call, of one
// commit, and of starting a process with two libraries. Prints figures;
// asserts nothing.
#include <windows.h>

#include <cstdio>
#include <initializer_list>
#include <string>

#include "latchkit.h"

// Built in both trees: targets.S on x86-32, targets64.S on x86-64.
#ifdef _WIN64
using TargetFn = int (*)(int);
extern "C" int bench_plain(int);
extern "C" int bench_rip(int);
#else
using TargetFn = int(__fastcall*)(int);
extern "C" int __fastcall bench_hot(int) asm("bench_hot");
extern "C" int __fastcall bench_plain(int) asm("bench_plain");
#endif

namespace {

constexpr int kCalls = 20000000;
constexpr int kCommits = 2000;
constexpr int kStarts = 40;

PVOID g_real = nullptr;
int __fastcall Detour(int x) { return reinterpret_cast<TargetFn>(g_real)(x); }

double Now() {
  static LARGE_INTEGER frequency = [] {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return f;
  }();
  LARGE_INTEGER t;
  QueryPerformanceCounter(&t);
  return static_cast<double>(t.QuadPart) / static_cast<double>(frequency.QuadPart);
}

double NanosecondsPerCall(TargetFn function) {
  TargetFn volatile target = function;  // an indirect call, as through a method table
  int sum = 0;
  const double start = Now();
  for (int i = 0; i < kCalls; ++i) sum += target(i);
  const double elapsed = Now() - start;
  if (sum == 42) std::printf(" ");  // keeps the loop
  return elapsed * 1e9 / kCalls;
}

LONG Commit(bool attach, HANDLE thread) {
  DetourTransactionBegin();
  DetourUpdateThread(GetCurrentThread());
  if (thread != nullptr) DetourUpdateThread(thread);
  if (attach)
    DetourAttach(&g_real, reinterpret_cast<PVOID>(Detour));
  else
    DetourDetach(&g_real, reinterpret_cast<PVOID>(Detour));
  return DetourTransactionCommit();
}

DWORD WINAPI Idle(LPVOID stop) {
  while (!*static_cast<volatile bool*>(stop)) Sleep(1);
  return 0;
}

void Measure(const char* name, TargetFn target) {
  const double direct = NanosecondsPerCall(target);
  g_real = reinterpret_cast<PVOID>(target);
  if (Commit(true, nullptr) != NO_ERROR) {
    std::printf("%s: attach failed\n", name);
    return;
  }
  const double hooked = NanosecondsPerCall(target);
  Commit(false, nullptr);
  std::printf("%-12s direct %.2f ns/call, through the hook %.2f ns/call (+%.2f ns)\n", name, direct, hooked,
              hooked - direct);

  for (const bool withThread : {false, true}) {
    volatile bool stop = false;
    HANDLE thread = withThread ? CreateThread(nullptr, 0, Idle, const_cast<bool*>(&stop), 0, nullptr) : nullptr;
    double attachTime = 0, detachTime = 0;
    for (int i = 0; i < kCommits; ++i) {
      double t = Now();
      Commit(true, thread);
      attachTime += Now() - t;
      t = Now();
      Commit(false, thread);
      detachTime += Now() - t;
    }
    if (thread != nullptr) {
      stop = true;
      WaitForSingleObject(thread, INFINITE);
      CloseHandle(thread);
    }
    std::printf("%-12s commit (%s): attach %.1f us, detach %.1f us\n", name,
                withThread ? "one other thread enlisted" : "calling thread only", attachTime * 1e6 / kCommits,
                detachTime * 1e6 / kCommits);
  }
}

std::string BinPath(const char* name) {
  char path[MAX_PATH];
  const DWORD n = GetModuleFileNameA(nullptr, path, sizeof(path));
  std::string s(path, n);
  return s.substr(0, s.find_last_of('\\') + 1) + name;
}

// The launcher's call: suspended, Latchkit.dll and a second library; then the
// whole start up to the program's end.
void MeasureStart() {
  const std::string program = BinPath("latchkit_bench_child.exe");
  const std::string latchkit = BinPath(sizeof(void*) == 8 ? "Latchkit64.dll" : "Latchkit.dll");
  const std::string library = BinPath("latchkit_bench_lib.dll");
  double callTime = 0, wholeTime = 0;
  for (int i = 0; i < kStarts; ++i) {
    STARTUPINFOA si = {};
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi = {};
    const double start = Now();
    if (!DetourCreateProcessWithDllA(program.c_str(), nullptr, nullptr, nullptr, FALSE, CREATE_SUSPENDED, nullptr,
                                     nullptr, &si, &pi, latchkit.c_str(), library.c_str(), nullptr)) {
      std::printf("process start failed: %lu\n", GetLastError());
      return;
    }
    callTime += Now() - start;
    ResumeThread(pi.hThread);
    WaitForSingleObject(pi.hProcess, INFINITE);
    wholeTime += Now() - start;
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
  }
  std::printf("process start with two libraries: the call %.2f ms, to the program's end %.2f ms\n",
              callTime * 1e3 / kStarts, wholeTime * 1e3 / kStarts);
}

}  // namespace

int main() {
#ifdef _WIN64
  Measure("plain frame", bench_plain);
  Measure("rip-relative", bench_rip);
#else
  Measure("hot patch", bench_hot);
  Measure("plain frame", bench_plain);
#endif
  MeasureStart();
  return 0;
}
