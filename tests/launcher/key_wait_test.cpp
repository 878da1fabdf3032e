#include "key_wait.h"

#include <gtest/gtest.h>

#include <atomic>

namespace {

// A console of the test's own, whose input the test fills by hand.
class ConsoleInput : public ::testing::Test {
 protected:
  void SetUp() override {
    FreeConsole();
    ASSERT_TRUE(AllocConsole()) << GetLastError();
    input_ = CreateFileA("CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(input_, INVALID_HANDLE_VALUE) << GetLastError();
    FlushConsoleInputBuffer(input_);
  }
  void TearDown() override {
    if (input_ != INVALID_HANDLE_VALUE) CloseHandle(input_);
    FreeConsole();
  }

  void Write(INPUT_RECORD record) {
    DWORD written = 0;
    ASSERT_TRUE(WriteConsoleInputA(input_, &record, 1, &written));
    ASSERT_EQ(written, 1u);
  }
  static INPUT_RECORD Key(bool down, WORD virtualKey = 'A', char character = 'a') {
    INPUT_RECORD record{};
    record.EventType = KEY_EVENT;
    record.Event.KeyEvent.bKeyDown = down;
    record.Event.KeyEvent.wRepeatCount = 1;
    record.Event.KeyEvent.wVirtualKeyCode = virtualKey;
    record.Event.KeyEvent.uChar.AsciiChar = character;
    return record;
  }
  static INPUT_RECORD Focus() {
    INPUT_RECORD record{};
    record.EventType = FOCUS_EVENT;
    record.Event.FocusEvent.bSetFocus = TRUE;
    return record;
  }
  static double CpuMs(HANDLE thread) {
    FILETIME created, exited, kernel, user;
    GetThreadTimes(thread, &created, &exited, &kernel, &user);
    auto ms = [](FILETIME t) { return (static_cast<double>(t.dwHighDateTime) * 4294967296.0 + t.dwLowDateTime) / 1e4; };
    return ms(kernel) + ms(user);
  }

  HANDLE input_ = INVALID_HANDLE_VALUE;
};

TEST_F(ConsoleInput, KeyAlreadyWaitingReturnsAndStaysUnread) {
  Write(Key(true));
  WaitForKeyPress(input_);
  INPUT_RECORD record{};
  DWORD count = 0;
  ASSERT_TRUE(PeekConsoleInputA(input_, &record, 1, &count));
  ASSERT_EQ(count, 1u);
  EXPECT_EQ(record.EventType, KEY_EVENT);
  EXPECT_TRUE(record.Event.KeyEvent.bKeyDown);
}

TEST_F(ConsoleInput, BlocksWithoutSpinningThroughOtherEventsUntilAKeyGoesDown) {
  struct Waiter {
    HANDLE input;
    std::atomic<bool> returned{false};
    static DWORD WINAPI Run(void* self) {
      auto* w = static_cast<Waiter*>(self);
      WaitForKeyPress(w->input);
      w->returned = true;
      return 0;
    }
  } waiter;
  waiter.input = input_;
  std::atomic<bool>& returned = waiter.returned;
  HANDLE thread = CreateThread(nullptr, 0, Waiter::Run, &waiter, 0, nullptr);
  ASSERT_NE(thread, nullptr);
  // Releases and focus changes are no key press; they must not end the wait
  // nor leave the input signalled.
  Write(Key(false));
  Write(Focus());
  Sleep(200);
  double before = CpuMs(thread);
  Sleep(1500);
  double spent = CpuMs(thread) - before;
  EXPECT_FALSE(returned);
  EXPECT_LT(spent, 500.0) << "the wait burns the processor";
  Write(Key(true, VK_SPACE, ' '));
  for (int i = 0; i < 500 && !returned; ++i) Sleep(10);
  EXPECT_TRUE(returned);
  if (!returned) Write(Key(true));  // let the thread finish either way
  WaitForSingleObject(thread, INFINITE);
  CloseHandle(thread);
  DWORD left = 0;
  GetNumberOfConsoleInputEvents(input_, &left);
  EXPECT_EQ(left, 1u) << "only the key press stays in the input";
}

TEST(KeyWaitWithoutConsole, ReturnsAtOnceForPipesAndTheNullDevice) {
  HANDLE readEnd, writeEnd;
  ASSERT_TRUE(CreatePipe(&readEnd, &writeEnd, nullptr, 0));
  HANDLE nul = CreateFileA("NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(nul, INVALID_HANDLE_VALUE);
  struct Case {
    const char* label;
    HANDLE input;
  } cases[] = {
      {"pipe with a writer", readEnd}, {"NUL", nul}, {"null handle", nullptr}, {"invalid", INVALID_HANDLE_VALUE}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    DWORD start = GetTickCount();
    WaitForKeyPress(c.input);  // a hang here is the fault
    EXPECT_LT(GetTickCount() - start, 2000u);
  }
  CloseHandle(nul);
  CloseHandle(readEnd);
  CloseHandle(writeEnd);
}

}  // namespace
