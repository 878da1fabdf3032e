#include "hooking_steps.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstring>

#include "latchkit.h"

namespace hooking {

bool Bytes::operator==(const Bytes& o) const { return std::memcmp(b, o.b, sizeof b) == 0; }

PVOID g_real = nullptr;
int g_detourCalls = 0;
PVOID g_realA = nullptr;
PVOID g_realB = nullptr;
std::string g_order;

int LATCHKIT_FIXTURE_CALL Detour(int x) {
  ++g_detourCalls;
  return reinterpret_cast<FixtureFn>(g_real)(x) + kDetourMark;
}
int LATCHKIT_FIXTURE_CALL DetourA(int x) {
  g_order += 'A';
  return reinterpret_cast<FixtureFn>(g_realA)(x) + 10 * kDetourMark;
}
int LATCHKIT_FIXTURE_CALL DetourB(int x) {
  g_order += 'B';
  return reinterpret_cast<FixtureFn>(g_realB)(x) + 20 * kDetourMark;
}

LONG Change(bool attach, HANDLE thread, PVOID* pointer, PVOID detour) {
  EXPECT_EQ(DetourTransactionBegin(), NO_ERROR);
  EXPECT_EQ(DetourUpdateThread(thread), NO_ERROR);
  const LONG request = attach ? DetourAttach(pointer, detour) : DetourDetach(pointer, detour);
  const LONG commit = DetourTransactionCommit();
  EXPECT_EQ(request, commit);
  return commit;
}
LONG Attach(PVOID* pointer, PVOID detour) { return Change(true, GetCurrentThread(), pointer, detour); }
LONG Detach(PVOID* pointer, PVOID detour) { return Change(false, GetCurrentThread(), pointer, detour); }

void CheckHookedWhilePlacedAndRestoredAfter(const HookableCase& c, void (*whilePlaced)(const HookableCase&)) {
  SCOPED_TRACE(c.name);
  const Bytes fixtureBefore(reinterpret_cast<void*>(c.fixture));
  const Bytes workerBefore(reinterpret_cast<void*>(c.worker));
  ASSERT_EQ(c.fixture(c.input), c.expected);

  g_real = reinterpret_cast<PVOID>(c.fixture);
  g_detourCalls = 0;
  ASSERT_EQ(Attach(&g_real, reinterpret_cast<PVOID>(Detour)), NO_ERROR);
  EXPECT_NE(g_real, reinterpret_cast<PVOID>(c.fixture));
  EXPECT_FALSE(Bytes(reinterpret_cast<void*>(c.worker)) == workerBefore);
  if (c.fixture != c.worker) {
    // The jump or stub is followed, not overwritten.
    EXPECT_TRUE(Bytes(reinterpret_cast<void*>(c.fixture)) == fixtureBefore);
    EXPECT_EQ(c.worker(c.input), c.expected + kDetourMark);
  }
  EXPECT_EQ(c.fixture(c.input), c.expected + kDetourMark);
  EXPECT_EQ(reinterpret_cast<FixtureFn>(g_real)(c.input), c.expected);
  EXPECT_GE(g_detourCalls, 1);
  if (whilePlaced != nullptr) whilePlaced(c);

  ASSERT_EQ(Detach(&g_real, reinterpret_cast<PVOID>(Detour)), NO_ERROR);
  EXPECT_EQ(g_real, reinterpret_cast<PVOID>(c.fixture));
  EXPECT_TRUE(Bytes(reinterpret_cast<void*>(c.worker)) == workerBefore);
  EXPECT_TRUE(Bytes(reinterpret_cast<void*>(c.fixture)) == fixtureBefore);
  g_detourCalls = 0;
  EXPECT_EQ(c.fixture(c.input), c.expected);
  EXPECT_EQ(g_detourCalls, 0);
}

void CheckRefusedAndLeftAlone(const RefusedCase& c) {
  SCOPED_TRACE(c.name);
  const Bytes before(reinterpret_cast<void*>(c.fixture));
  PVOID pointer = reinterpret_cast<PVOID>(c.fixture);
  ASSERT_EQ(DetourTransactionBegin(), NO_ERROR);
  EXPECT_EQ(DetourAttach(&pointer, reinterpret_cast<PVOID>(Detour)), c.error);
  EXPECT_EQ(DetourTransactionCommit(), c.error);
  char text[128];
  std::memset(text, 'x', sizeof(text));
  EXPECT_EQ(LatchkitLastRefusal(text, sizeof(text)), c.error);
  EXPECT_STREQ(text, c.reason);
  EXPECT_EQ(pointer, reinterpret_cast<PVOID>(c.fixture));
  EXPECT_TRUE(Bytes(reinterpret_cast<void*>(c.fixture)) == before);
}

void CheckTwoHooksChainAndComeOffInEitherOrder(const char* name, FixtureFn fixture, int expected) {
  for (const bool lastFirst : {true, false}) {
    SCOPED_TRACE(std::string(name) + (lastFirst ? ", removed last first" : ", removed first first"));
    const Bytes before(reinterpret_cast<void*>(fixture));
    g_realA = g_realB = reinterpret_cast<PVOID>(fixture);
    ASSERT_EQ(Attach(&g_realA, reinterpret_cast<PVOID>(DetourA)), NO_ERROR);
    const Bytes patched(reinterpret_cast<void*>(fixture));
    ASSERT_EQ(Attach(&g_realB, reinterpret_cast<PVOID>(DetourB)), NO_ERROR);
#ifdef _WIN64
    // The patch leads to the relay, whose address changes with the topmost detour.
    EXPECT_TRUE(Bytes(reinterpret_cast<void*>(fixture)) == patched);
#endif
    g_order.clear();
    EXPECT_EQ(fixture(1), expected + 30 * kDetourMark);
    EXPECT_EQ(g_order, "BA");
    ASSERT_EQ(lastFirst ? Detach(&g_realB, reinterpret_cast<PVOID>(DetourB))
                        : Detach(&g_realA, reinterpret_cast<PVOID>(DetourA)),
              NO_ERROR);
    g_order.clear();
    EXPECT_EQ(fixture(1), expected + (lastFirst ? 10 : 20) * kDetourMark);
    EXPECT_EQ(g_order, lastFirst ? "A" : "B");
    ASSERT_EQ(lastFirst ? Detach(&g_realA, reinterpret_cast<PVOID>(DetourA))
                        : Detach(&g_realB, reinterpret_cast<PVOID>(DetourB)),
              NO_ERROR);
    EXPECT_EQ(g_realA, reinterpret_cast<PVOID>(fixture));
    EXPECT_EQ(g_realB, reinterpret_cast<PVOID>(fixture));
    EXPECT_TRUE(Bytes(reinterpret_cast<void*>(fixture)) == before);
    g_order.clear();
    EXPECT_EQ(fixture(1), expected);
    EXPECT_TRUE(g_order.empty());
  }
}

namespace {

PVOID volatile g_stressReal = nullptr;
int LATCHKIT_FIXTURE_CALL StressDetour(int x) { return reinterpret_cast<FixtureFn>(g_stressReal)(x) + kDetourMark; }

struct StressLoop {
  FixtureFn target;
  std::atomic<bool> stop{false};
  uint32_t calls = 0;
  uint32_t wrong = 0;
  uint32_t detoured = 0;
};

DWORD WINAPI CallInALoop(LPVOID p) {
  auto* loop = static_cast<StressLoop*>(p);
  while (!loop->stop.load(std::memory_order_relaxed)) {
    const int x = static_cast<int>(loop->calls & 0xFFFF);
    const int r = loop->target(x);
    ++loop->calls;
    // A detour that read its pointer just after a detach calls the target
    // itself, which a following attach may have hooked again: a second mark,
    // but still one run of the body.
    const int marks = (r - (x + 1)) / kDetourMark;
    if (r != x + 1 + marks * kDetourMark || marks < 0 || marks > 2)
      ++loop->wrong;
    else if (marks > 0)
      ++loop->detoured;
  }
  return 0;
}

}  // namespace

void CheckAttachAndDetachWhileAnotherThreadCalls(FixtureFn target, volatile uint32_t& bodyCalls) {
  constexpr int kCycles = 300;
  const Bytes before(reinterpret_cast<void*>(target));
  bodyCalls = 0;
  StressLoop loop;
  loop.target = target;
  HANDLE thread = CreateThread(nullptr, 0, CallInALoop, &loop, 0, nullptr);
  ASSERT_NE(thread, nullptr);
  g_stressReal = reinterpret_cast<PVOID>(target);
  for (int i = 0; i < kCycles; ++i) {
    ASSERT_EQ(Change(true, thread, const_cast<PVOID*>(&g_stressReal), reinterpret_cast<PVOID>(StressDetour)), NO_ERROR);
    Sleep(0);
    ASSERT_EQ(Change(false, thread, const_cast<PVOID*>(&g_stressReal), reinterpret_cast<PVOID>(StressDetour)),
              NO_ERROR);
    Sleep(0);
  }
  loop.stop = true;
  ASSERT_EQ(WaitForSingleObject(thread, 30000), WAIT_OBJECT_0);
  DWORD exitCode = 1;
  EXPECT_TRUE(GetExitCodeThread(thread, &exitCode));
  EXPECT_EQ(exitCode, 0u);
  CloseHandle(thread);
  EXPECT_GT(loop.calls, 0u);
  EXPECT_EQ(bodyCalls, loop.calls);  // every call reached the body exactly once
  EXPECT_EQ(loop.wrong, 0u);
  EXPECT_GT(loop.detoured, 0u);
  EXPECT_TRUE(Bytes(reinterpret_cast<void*>(target)) == before);
  std::printf("  %u calls, %u through the detour, over %d attach/detach cycles\n", loop.calls, loop.detoured, kCycles);
}

uintptr_t InstructionPointerOf(HANDLE thread) {
  CONTEXT context{};
  context.ContextFlags = CONTEXT_CONTROL;
  EXPECT_TRUE(GetThreadContext(thread, &context));
#ifdef _WIN64
  return context.Rip;
#else
  return context.Eip;
#endif
}

void SetInstructionPointer(HANDLE thread, uintptr_t at) {
  CONTEXT context{};
  context.ContextFlags = CONTEXT_CONTROL;
  ASSERT_TRUE(GetThreadContext(thread, &context));
#ifdef _WIN64
  context.Rip = at;
#else
  context.Eip = at;
#endif
  ASSERT_TRUE(SetThreadContext(thread, &context));
}

DWORD WINAPI NeverRuns(LPVOID) { return 0; }

}  // namespace hooking
