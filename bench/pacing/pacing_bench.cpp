// How closely the pacing step holds a loop to its target, and what it costs.
// Usage: pacing_bench [seconds per target] [work ms per frame, slept]
#include <windows.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "pacing_state.h"

namespace {

double Seconds(const FILETIME& time) {
  return (static_cast<uint64_t>(time.dwHighDateTime) << 32 | time.dwLowDateTime) / 1e7;
}

double CpuSeconds() {
  FILETIME created, exited, kernel, user;
  GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user);
  return Seconds(kernel) + Seconds(user);
}

}  // namespace

int main(int argc, char** argv) {
  const double secondsPerTarget = argc > 1 ? atof(argv[1]) : 5.0;
  const DWORD workMs = argc > 2 ? static_cast<DWORD>(atoi(argv[2])) : 0;
  LARGE_INTEGER frequency;
  QueryPerformanceFrequency(&frequency);
  printf("pacing loop, %.1f s per target, %lu ms of slept work per frame\n", secondsPerTarget,
         static_cast<unsigned long>(workMs));
  printf("%6s %8s %9s %8s %8s %8s %8s %10s\n", "target", "frameMs", "mean ms", "diff", "stdev", "p99", "max",
         "cpu s/s");
  for (int32_t target : {30, 60, 100}) {
    PacingState state(target);
    state.PaceFrame();  // the first step measures from construction
    std::vector<double> periods;
    LARGE_INTEGER previous, now;
    QueryPerformanceCounter(&previous);
    const double cpuStart = CpuSeconds();
    const LONGLONG end = previous.QuadPart + static_cast<LONGLONG>(secondsPerTarget * frequency.QuadPart);
    do {
      if (workMs) Sleep(workMs);
      state.PaceFrame();
      QueryPerformanceCounter(&now);
      periods.push_back((now.QuadPart - previous.QuadPart) * 1000.0 / frequency.QuadPart);
      previous = now;
    } while (now.QuadPart < end);
    const double cpu = std::max(0.0, (CpuSeconds() - cpuStart) / secondsPerTarget);  // no "-0.0000"

    double sum = 0;
    for (double p : periods) sum += p;
    const double mean = sum / periods.size();
    double squares = 0;
    for (double p : periods) squares += (p - mean) * (p - mean);
    const double stdev = std::sqrt(squares / periods.size());
    std::vector<double> sorted = periods;
    std::sort(sorted.begin(), sorted.end());
    const double p99 = sorted[std::min(sorted.size() - 1, static_cast<size_t>(sorted.size() * 0.99))];
    printf("%6d %8d %9.3f %+8.3f %8.3f %8.3f %8.3f %10.4f\n", target, state.targetFrameMs, mean,
           mean - state.targetFrameMs, stdev, p99, sorted.back(), cpu);
  }
  return 0;
}
