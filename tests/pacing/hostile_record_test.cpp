// Any process can write the shared record. Whatever another process writes
// into it, the pacing step must neither hold a core nor wait longer than one
// period (the default step: its 100 ms cap).
#include <windows.h>

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <string>

#include "pacing_state.h"

namespace {

// Shared between this program and its re-run child, as the library's record
// is shared between the game and any other program that loads the library.
__attribute__((section(".shhost"), shared)) PacingState sharedRecord(kDefaultFrameRate);

struct Hostile {
  const char* label;
  bool precise;
  void (*write)(PacingState& record, int64_t now);  // run by the child, once a millisecond
  int32_t longestPeriodMs;                          // what one step may wait, at most
};

const Hostile kHostile[] = {
    {"FrequencyTenToTheTwelfth", true, [](PacingState& r, int64_t) { r.counterFrequency = 1'000'000'000'000; }, 17},
    {"FrequencyOne", true, [](PacingState& r, int64_t) { r.counterFrequency = 1; }, 17},
    {"FrequencyZero", true, [](PacingState& r, int64_t) { r.counterFrequency = 0; }, 17},
    {"FrequencyNegative", true, [](PacingState& r, int64_t) { r.counterFrequency = -10'000'000; }, 17},
    {"DeadlineFarAhead", true,
     [](PacingState& r, int64_t now) { r.preciseSequence.deadline = now + 1'000'000'000'000; }, 17},
    {"SequenceGarbage", true,
     [](PacingState& r, int64_t now) {
       r.preciseSequence.milliFps = INT32_MIN;
       r.preciseSequence.carry = INT64_MIN;
       r.lastCounter = now + INT64_MAX / 2;
     },
     17},
    // A rate below 1 counts as 1: one second is the longest period there is.
    {"RateOutOfRange", true,
     [](PacingState& r, int64_t) {
       r.targetFps = -7;
       r.targetFrameMs = INT32_MIN;
     },
     1000},
    // An extended rate out of range is not in force; a whole rate past 100 counts as 1000.
    {"CapAndRateOutOfRange", true,
     [](PacingState& r, int64_t) {
       r.capMilliFps = INT32_MIN;
       r.targetFps = INT32_MAX;
     },
     17},
    {"DefaultStepEverythingAtOnce", false,
     [](PacingState& r, int64_t now) {
       r.counterFrequency = 1'000'000'000'000;
       r.lastCounter = now - INT64_MAX / 2;
       r.targetFrameMs = INT32_MAX;
     },
     100},
};

std::string EventName(DWORD pid, const char* what) {
  return "pacemark-hostile-test-" + std::to_string(pid) + "-" + what;
}

double ProcessCpuSeconds() {
  FILETIME created, exited, kernel, user;
  GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user);
  auto seconds = [](FILETIME t) { return (static_cast<uint64_t>(t.dwHighDateTime) << 32 | t.dwLowDateTime) / 1e7; };
  return seconds(kernel) + seconds(user);
}

double NowMs() {
  LARGE_INTEGER counter, frequency;
  QueryPerformanceCounter(&counter);
  QueryPerformanceFrequency(&frequency);
  return static_cast<double>(counter.QuadPart) * 1000.0 / static_cast<double>(frequency.QuadPart);
}

// The writer: its row's values into the record once a millisecond, so that
// the step's own stores never win for long, until told to stop.
int RunHostileChild(size_t row, DWORD parent) {
  HANDLE ready = OpenEventA(EVENT_MODIFY_STATE, FALSE, EventName(parent, "ready").c_str());
  HANDLE stop = OpenEventA(SYNCHRONIZE, FALSE, EventName(parent, "stop").c_str());
  if (!ready || !stop || row >= std::size(kHostile)) return 2;
  for (int i = 0; i < 60'000; ++i) {
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    kHostile[row].write(sharedRecord, now.QuadPart);
    if (i == 0) SetEvent(ready);
    if (WaitForSingleObject(stop, 1) == WAIT_OBJECT_0) return 0;
  }
  return 3;
}

class HostileRecord : public testing::TestWithParam<size_t> {};

TEST_P(HostileRecord, NeitherHoldsACoreNorWaitsBeyondAPeriod) {
  const Hostile& hostile = kHostile[GetParam()];
  const DWORD pid = GetCurrentProcessId();
  HANDLE ready = CreateEventA(nullptr, TRUE, FALSE, EventName(pid, "ready").c_str());
  HANDLE stop = CreateEventA(nullptr, TRUE, FALSE, EventName(pid, "stop").c_str());
  char exe[MAX_PATH];
  GetModuleFileNameA(nullptr, exe, MAX_PATH);
  std::string command =
      std::string("\"") + exe + "\" --hostile-child " + std::to_string(GetParam()) + " " + std::to_string(pid);
  STARTUPINFOA si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  ASSERT_TRUE(CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
  // The child's load constructed the record anew: set it up from here on.
  ASSERT_EQ(WaitForSingleObject(ready, 20000), WAIT_OBJECT_0);
  RunControlCommand(sharedRecord, CMD_SET_RATE, 60);
  RunControlCommand(sharedRecord, hostile.precise ? CMD_PRECISE_ON : CMD_PRECISE_OFF, 0);
  for (int i = 0; i < 3; ++i) sharedRecord.PaceFrame();  // a sequence under way

  // Frames of 2 ms of the game's own work, slept, for 1.5 s: what the
  // process spends beyond that is the step's.
  double longestStepMs = 0;
  int frames = 0;
  const double cpuStart = ProcessCpuSeconds();
  const double start = NowMs();
  while (NowMs() - start < 1500) {
    Sleep(2);
    const double before = NowMs();
    sharedRecord.PaceFrame();
    const double stepMs = NowMs() - before;
    if (stepMs > longestStepMs) longestStepMs = stepMs;
    ++frames;
  }
  const double cpuShare = (ProcessCpuSeconds() - cpuStart) / ((NowMs() - start) / 1000);

  SetEvent(stop);
  ASSERT_EQ(WaitForSingleObject(pi.hProcess, 20000), WAIT_OBJECT_0);
  DWORD code = 1;
  GetExitCodeProcess(pi.hProcess, &code);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  CloseHandle(ready);
  CloseHandle(stop);
  EXPECT_EQ(code, 0u);

  // Wide: a loaded machine can hold a thread back by tens of milliseconds,
  // and wine counts CPU time in 10 ms steps. A held core shows as about 1.
  EXPECT_LT(cpuShare, 0.4) << frames << " frames";
  EXPECT_LT(longestStepMs, hostile.longestPeriodMs + 100.0) << frames << " frames";
  EXPECT_GE(frames, 1500 / (hostile.longestPeriodMs + 100));
}

INSTANTIATE_TEST_SUITE_P(Writes, HostileRecord, testing::Range<size_t>(0, std::size(kHostile)),
                         [](const testing::TestParamInfo<size_t>& info) { return kHostile[info.param].label; });

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "--hostile-child") {
    return RunHostileChild(strtoul(argv[2], nullptr, 10), strtoul(argv[3], nullptr, 10));
  }
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
