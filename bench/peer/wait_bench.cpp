// What each way of waiting a short time gives on this system: how long a
// wait of a few milliseconds really lasts, how far it scatters, and what it
// costs in CPU. The precise pacing step's choice of wait rests on these.
// Usage: wait_bench [waits per candidate]
#include <windows.h>

#include <mmsystem.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "pacing_clock.h"
#include "pacing_state.h"
#include "precise_deadline.h"
#include "precise_wait.h"
#include "process_owned.h"

namespace {

using NtDelayExecutionFn = LONG(WINAPI*)(BOOLEAN alertable, const LARGE_INTEGER* interval);

double frequency = 0;

double NowMs() {
  LARGE_INTEGER counter;
  QueryPerformanceCounter(&counter);
  return static_cast<double>(counter.QuadPart) * 1000.0 / frequency;
}

double CpuSeconds() {
  FILETIME created, exited, kernel, user;
  GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user);
  auto seconds = [](FILETIME t) { return (static_cast<uint64_t>(t.dwHighDateTime) << 32 | t.dwLowDateTime) / 1e7; };
  return seconds(kernel) + seconds(user);
}

struct Figures {
  double meanMs, stdevMs, maxMs, cpuShare;
};

template <typename Wait>
Figures Measure(int count, Wait wait) {
  std::vector<double> lengths;
  lengths.reserve(count);
  const double cpuStart = CpuSeconds();
  const double wallStart = NowMs();
  for (int i = 0; i < count; ++i) {
    const double start = NowMs();
    wait();
    lengths.push_back(NowMs() - start);
  }
  const double wallSeconds = (NowMs() - wallStart) / 1000.0;
  double sum = 0;
  for (double l : lengths) sum += l;
  const double mean = sum / count;
  double squares = 0;
  for (double l : lengths) squares += (l - mean) * (l - mean);
  return {mean, std::sqrt(squares / count), *std::max_element(lengths.begin(), lengths.end()),
          std::max(0.0, CpuSeconds() - cpuStart) / wallSeconds};
}

void Print(const char* label, double askedMs, const Figures& f) {
  printf("%-44s %7.3f %8.3f %+8.3f %8.3f %8.3f %7.3f\n", label, askedMs, f.meanMs, f.meanMs - askedMs, f.stdevMs,
         f.maxMs, f.cpuShare);
}

// A paced loop's periods, the first (from the start) left out.
struct LoopFigures {
  double mean, stdev, p99, max;
};

LoopFigures Summarise(std::vector<double> periods) {
  periods.erase(periods.begin());
  double sum = 0;
  for (double p : periods) sum += p;
  const double mean = sum / periods.size();
  double squares = 0;
  for (double p : periods) squares += (p - mean) * (p - mean);
  std::sort(periods.begin(), periods.end());
  return {mean, std::sqrt(squares / periods.size()), periods[periods.size() * 99 / 100], periods.back()};
}

// A relative due time in 100 ns units, negative as SetWaitableTimer wants it.
LARGE_INTEGER Relative(double ms) {
  LARGE_INTEGER due;
  due.QuadPart = -static_cast<LONGLONG>(ms * 10000.0);
  return due;
}

}  // namespace

int main(int argc, char** argv) {
  const int count = argc > 1 ? std::max(10, atoi(argv[1])) : 300;
  LARGE_INTEGER f;
  QueryPerformanceFrequency(&f);
  frequency = static_cast<double>(f.QuadPart);
  printf("Waits on this system (%d each; counter %lld Hz)\n", count, static_cast<long long>(f.QuadPart));
  printf("%-44s %7s %8s %8s %8s %8s %7s\n", "candidate", "asked", "mean", "over", "stdev", "max", "cpu s/s");

  for (DWORD ms : {1u, 2u}) {
    char label[64];
    snprintf(label, sizeof label, "Sleep(%lu)", static_cast<unsigned long>(ms));
    Print(label, ms, Measure(count, [&] { Sleep(ms); }));
    timeBeginPeriod(1);
    snprintf(label, sizeof label, "Sleep(%lu) in timeBeginPeriod(1)", static_cast<unsigned long>(ms));
    Print(label, ms, Measure(count, [&] { Sleep(ms); }));
    timeEndPeriod(1);
  }

  HANDLE normal = CreateWaitableTimerExW(nullptr, nullptr, 0, TIMER_ALL_ACCESS);
  SetLastError(0xdeadbeef);
  HANDLE high = CreateWaitableTimerExW(nullptr, nullptr, kHighResolutionTimerFlag, TIMER_ALL_ACCESS);
  const DWORD highError = high ? 0 : GetLastError();
  struct Timer {
    const char* name;
    HANDLE handle;
  } timers[] = {{"normal timer", normal}, {"high-resolution timer", high}};
  for (const Timer& timer : timers) {
    if (!timer.handle) continue;
    for (double ms : {0.5, 1.0, 2.0, 5.0}) {
      char label[64];
      snprintf(label, sizeof label, "%s", timer.name);
      const LARGE_INTEGER due = Relative(ms);
      Print(label, ms, Measure(count, [&] {
              SetWaitableTimer(timer.handle, &due, 0, nullptr, nullptr, FALSE);
              WaitForSingleObject(timer.handle, INFINITE);
            }));
    }
  }
  if (!high) printf("high-resolution timer: not created, error %lu\n", static_cast<unsigned long>(highError));

  auto delay = reinterpret_cast<NtDelayExecutionFn>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtDelayExecution")));
  if (delay) {
    for (double ms : {0.5, 1.0, 2.0}) {
      const LARGE_INTEGER interval = Relative(ms);
      Print("NtDelayExecution", ms, Measure(count, [&] { delay(FALSE, &interval); }));
    }
  }

  // The costs a final spin pays per round.
  Print("Sleep(0)", 0, Measure(count * 10, [] { Sleep(0); }));
  Print("SwitchToThread()", 0, Measure(count * 10, [] { SwitchToThread(); }));
  Print("QueryPerformanceCounter + YieldProcessor", 0, Measure(count * 10, [] {
          LARGE_INTEGER c;
          QueryPerformanceCounter(&c);
          YieldProcessor();
        }));

  // What the display step costs every frame besides the wait, in every mode:
  // the hotkeys read, the frame counted, nothing to draw (the counter off, no
  // rate line due, no window).
  {
    PacingState record(kDefaultFrameRate);
    record.showFps = 0;
    record.rateChangedAtMs = 0;
    record.clockMs = 100'000;
    Print("display step, nothing drawn", 0, Measure(count * 10, [&] { record.UpdateOverlay(HWND{nullptr}); }));
  }

  // A loop held to deadlines 1/rate apart: a coarse wait for all but the
  // margin, then a spin on the counter for the rest.
  const double loopSeconds = argc > 2 ? std::max(1.0, atof(argv[2])) : 3;
  printf("\nPaced loops, %.0f s each: coarse wait to deadline - margin, then spin\n", loopSeconds);
  printf("%-28s %5s %6s %8s %8s %8s %8s %8s %7s\n", "coarse wait", "rate", "margin", "mean", "diff", "stdev", "p99",
         "max", "cpu s/s");
  enum Coarse { kSleepPeriod, kHighTimer, kNormalTimerPeriod, kDelay };
  const char* names[] = {"Sleep in timeBeginPeriod", "high-resolution timer", "normal timer in timeBeginPeriod",
                         "NtDelayExecution"};
  for (int rate : {60, 100}) {
    for (Coarse coarse : {kSleepPeriod, kHighTimer, kNormalTimerPeriod, kDelay}) {
      if (coarse == kHighTimer && !high) continue;
      for (double margin : {0.0, 0.5, 1.0, 2.0}) {
        const double period = 1000.0 / rate;
        std::vector<double> periods;
        double deadline = NowMs();
        double previous = deadline;
        const double cpuStart = CpuSeconds();
        const double end = deadline + loopSeconds * 1000;
        if (coarse != kHighTimer && coarse != kDelay) timeBeginPeriod(1);
        while (previous < end) {
          deadline += period;
          const double coarseMs = deadline - margin - NowMs();
          if (coarseMs > 0) {
            if (coarse == kSleepPeriod) {
              Sleep(static_cast<DWORD>(coarseMs));
            } else if (coarse == kDelay) {
              const LARGE_INTEGER interval = Relative(coarseMs);
              delay(FALSE, &interval);
            } else {
              const LARGE_INTEGER due = Relative(coarseMs);
              HANDLE t = coarse == kHighTimer ? high : normal;
              SetWaitableTimer(t, &due, 0, nullptr, nullptr, FALSE);
              WaitForSingleObject(t, INFINITE);
            }
          }
          while (NowMs() < deadline) YieldProcessor();
          const double now = NowMs();
          periods.push_back(now - previous);
          previous = now;
          if (now > deadline + period) deadline = now;
        }
        if (coarse != kHighTimer && coarse != kDelay) timeEndPeriod(1);
        const double cpu = std::max(0.0, CpuSeconds() - cpuStart) / loopSeconds;
        const LoopFigures l = Summarise(periods);
        printf("%-28.28s %5d %6.1f %8.3f %+8.3f %8.3f %8.3f %8.3f %7.3f\n", names[coarse], rate, margin, l.mean,
               l.mean - period, l.stdev, l.p99, l.max, cpu);
      }
    }
  }

  // The precise step's own wait, choosing its kind and margin as in a game.
  printf("\nThe precise step's wait, %.0f s each: the kind and margin it learnt\n", loopSeconds);
  printf("%5s %8s %8s %8s %8s %8s %7s  %s\n", "rate", "mean", "diff", "stdev", "p99", "max", "cpu s/s",
         "timer / delay: waits, bound us; per frame: timer, delay, recheck, spin us");
  for (int rate : {30, 60, 100, 144, 240}) {
    processOwned.waits = {};
    std::vector<double> periods;
    PreciseSequence sequence{0, 0, 0};
    LARGE_INTEGER reading;
    QueryPerformanceCounter(&reading);
    int64_t last = reading.QuadPart;
    const int64_t end = last + static_cast<int64_t>(loopSeconds * f.QuadPart);
    const double cpuStart = CpuSeconds();
    while (last < end) {
      QueryPerformanceCounter(&reading);
      const PrecisePlan plan = PlanPreciseDeadline(sequence, last, reading.QuadPart, f.QuadPart, rate * kMilliPerFps);
      if (plan.waitTicks > 0)
        WaitForDeadline(plan.next.deadline, reading.QuadPart, f.QuadPart, processOwned.timer, processOwned.waits);
      sequence = plan.next;
      QueryPerformanceCounter(&reading);
      periods.push_back(static_cast<double>(reading.QuadPart - last) * 1000.0 / frequency);
      last = reading.QuadPart;
    }
    const double cpu = std::max(0.0, CpuSeconds() - cpuStart) / loopSeconds;
    const LoopFigures l = Summarise(periods);
    const WaitLateness& timer = processOwned.waits.lateness[static_cast<int>(CoarseKind::kTimer)];
    const WaitLateness& delay = processOwned.waits.lateness[static_cast<int>(CoarseKind::kDelay)];
    const WaitTally& tally = processOwned.waits.tally;
    const double frames = static_cast<double>(periods.size());
    printf("%5d %8.3f %+8.3f %8.3f %8.3f %8.3f %7.3f  %d, %lld / %d, %lld; %.3f, %.3f, %.3f, %.1f\n", rate, l.mean,
           l.mean - 1000.0 / rate, l.stdev, l.p99, l.max, cpu, timer.samples, static_cast<long long>(timer.BoundUs()),
           delay.samples, static_cast<long long>(delay.BoundUs()),
           tally.coarseWaits[static_cast<int>(CoarseKind::kTimer)] / frames,
           tally.coarseWaits[static_cast<int>(CoarseKind::kDelay)] / frames, tally.rechecks / frames,
           static_cast<double>(tally.spinTicks) * 1e6 / f.QuadPart / frames);
  }
  processOwned.timer.Close();

  if (normal) CloseHandle(normal);
  if (high) CloseHandle(high);
  return 0;
}
