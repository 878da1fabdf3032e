// Steps the hooking suites of both trees share: a detour, transactions of one
// request, and the checks that a placed hook works and a removed one leaves the
// function's bytes exactly as they were. Each tree's suite gives the fixtures.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

#ifdef _WIN64
#define LATCHKIT_FIXTURE_CALL
#else
#define LATCHKIT_FIXTURE_CALL __fastcall
#endif
// The assembly fixtures and the detours: int f(int), fastcall on x86-32.
using FixtureFn = int(LATCHKIT_FIXTURE_CALL*)(int);

namespace hooking {

constexpr int kDetourMark = 1000000;  // what the detours add, so a result names its path

// Bytes around a function: on x86-32 from the hot-patch padding before it on.
struct Bytes {
#ifdef _WIN64
  static constexpr size_t kBefore = 0;
#else
  static constexpr size_t kBefore = 5;
#endif
  uint8_t b[16];
  // Read through volatile: the compiler must not reason about code as an object.
  __attribute__((noinline)) explicit Bytes(const void* f) {
    const volatile uint8_t* p = static_cast<const volatile uint8_t*>(f) - kBefore;
    for (size_t i = 0; i < sizeof b; ++i) b[i] = p[i];
  }
  bool operator==(const Bytes& o) const;
};

// Detour continues through g_real; DetourA and DetourB through g_realA and
// g_realB, adding 10 and 20 marks and writing their letter to g_order.
extern PVOID g_real;
extern int g_detourCalls;
extern PVOID g_realA, g_realB;
extern std::string g_order;
int LATCHKIT_FIXTURE_CALL Detour(int x);
int LATCHKIT_FIXTURE_CALL DetourA(int x);
int LATCHKIT_FIXTURE_CALL DetourB(int x);

// One attach or detach in its own transaction with thread enlisted; the commit's result.
LONG Change(bool attach, HANDLE thread, PVOID* pointer, PVOID detour);
LONG Attach(PVOID* pointer, PVOID detour);
LONG Detach(PVOID* pointer, PVOID detour);

struct HookableCase {
  const char* name;
  FixtureFn fixture;
  FixtureFn worker;  // where the work is done (the fixture itself, or where its jump leads)
  int input;
  int expected;
};
// Attaches Detour, checks the function while hooked (and calls whilePlaced,
// when given), detaches and checks that every byte is back.
void CheckHookedWhilePlacedAndRestoredAfter(const HookableCase& c, void (*whilePlaced)(const HookableCase&) = nullptr);

struct RefusedCase {
  const char* name;
  FixtureFn fixture;
  LONG error;
  const char* reason;  // what LatchkitLastRefusal says
};
// The attach fails the transaction with the reason; pointer and bytes stay.
void CheckRefusedAndLeftAlone(const RefusedCase& c);

// DetourA, then DetourB on fixture (expected: its result for input 1): both
// run, B first, and they come off in either order.
void CheckTwoHooksChainAndComeOffInEitherOrder(const char* name, FixtureFn fixture, int expected);

// A thread calls target in a loop while this one attaches and detaches 300
// times: every call runs the body (which counts into bodyCalls) once.
void CheckAttachAndDetachWhileAnotherThreadCalls(FixtureFn target, volatile uint32_t& bodyCalls);

uintptr_t InstructionPointerOf(HANDLE thread);
void SetInstructionPointer(HANDLE thread, uintptr_t at);
DWORD WINAPI NeverRuns(LPVOID);

}  // namespace hooking
