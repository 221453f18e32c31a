// The simulated keyboard: what winsim_type_keys sends, and how the low-level
// hook chain hands each key event from hook to hook, each on its owner's
// thread.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "platform/win32.h"
#include "support/simulated_machine.h"
#include "winsim/control.h"

namespace {

std::string FocusedText() {
  char text[256];
  winsim_focused_text(text, sizeof text);
  return text;
}

// What the hooks of a test saw, in order: one record per call.
struct Seen {
  char hook;
  DWORD thread;
  WPARAM message;
  KBDLLHOOKSTRUCT event;
};

struct Journal {
  std::mutex lock;
  std::vector<Seen> seen;
  char swallowOnlyAt = 0;      // the hook that returns 1 instead of passing on
  DWORD swallowKey = 0;        // ... for this key (0: every key)

  void Clear() {
    std::lock_guard<std::mutex> guard(lock);
    seen.clear();
    swallowOnlyAt = 0;
    swallowKey = 0;
  }
  std::string Order() {
    std::lock_guard<std::mutex> guard(lock);
    std::string order;
    for (const Seen &record : seen) order.push_back(record.hook);
    return order;
  }
};
Journal journal;

LRESULT Record(char hook, int code, WPARAM message, LPARAM lParam) {
  const auto *event = reinterpret_cast<const KBDLLHOOKSTRUCT *>(lParam);
  bool swallow = false;
  {
    std::lock_guard<std::mutex> guard(journal.lock);
    journal.seen.push_back(Seen{hook, GetCurrentThreadId(), message, *event});
    swallow = journal.swallowOnlyAt == hook && (journal.swallowKey == 0 || journal.swallowKey == event->vkCode);
  }
  if (swallow) return 1;
  return CallNextHookEx(nullptr, code, message, lParam);
}

LRESULT CALLBACK HookA(int code, WPARAM message, LPARAM lParam) { return Record('A', code, message, lParam); }
LRESULT CALLBACK HookB(int code, WPARAM message, LPARAM lParam) { return Record('B', code, message, lParam); }

// A thread that installs a hook and pumps messages until told to stop.
class HookThread {
 public:
  enum class Pumping { Yes, No };

  HookThread(HOOKPROC procedure, Pumping pumping) : procedure_(procedure), pumping_(pumping) {
    ready_ = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    release_ = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    thread_ = CreateThread(nullptr, 0, &HookThread::Main, this, 0, &id_);
    WaitForSingleObject(ready_, 5000);
  }
  ~HookThread() { Stop(); }
  HookThread(const HookThread &) = delete;
  HookThread &operator=(const HookThread &) = delete;

  DWORD Id() const { return id_; }
  bool Hooked() const { return hook_ != nullptr; }
  // A thread that does not pump starts to once released.
  void Release() { SetEvent(release_); }
  void Stop() {
    if (thread_ == nullptr) return;
    SetEvent(release_);
    PostThreadMessageA(id_, WM_QUIT, 0, 0);
    WaitForSingleObject(thread_, 5000);
    CloseHandle(thread_);
    CloseHandle(ready_);
    CloseHandle(release_);
    thread_ = nullptr;
  }

 private:
  static DWORD WINAPI Main(LPVOID raw) {
    auto *self = static_cast<HookThread *>(raw);
    self->hook_ = SetWindowsHookExA(WH_KEYBOARD_LL, self->procedure_, GetModuleHandleA(nullptr), 0);
    SetEvent(self->ready_);
    if (self->pumping_ == Pumping::No) WaitForSingleObject(self->release_, INFINITE);
    MSG message;
    while (GetMessageA(&message, nullptr, 0, 0) > 0) {
    }
    UnhookWindowsHookEx(self->hook_);
    return 0;
  }

  HOOKPROC procedure_;
  Pumping pumping_;
  HANDLE ready_ = nullptr;
  HANDLE release_ = nullptr;
  HANDLE thread_ = nullptr;
  DWORD id_ = 0;
  HHOOK hook_ = nullptr;
};

class KeyboardHookTest : public torva::test::SimulatedMachine {
 protected:
  KeyboardHookTest() { journal.Clear(); }
};

TEST_F(KeyboardHookTest, TypingSendsKeyDownAndUpWithShiftAroundCapitals) {
  HookThread a(&HookA, HookThread::Pumping::Yes);
  ASSERT_TRUE(a.Hooked());
  const DWORD before = GetTickCount();
  ASSERT_EQ(winsim_type_keys("a%\n"), 1);

  struct Expected {
    DWORD virtualKey;
    DWORD scanCode;
    bool up;
  } const expected[] = {
      {'A', 0x1E, false},       {'A', 0x1E, true},         {VK_LSHIFT, 0x2A, false}, {'5', 0x06, false},
      {'5', 0x06, true},        {VK_LSHIFT, 0x2A, true},   {VK_RETURN, 0x1C, false}, {VK_RETURN, 0x1C, true},
  };
  std::lock_guard<std::mutex> guard(journal.lock);
  ASSERT_EQ(journal.seen.size(), std::size(expected));
  for (size_t i = 0; i < std::size(expected); ++i) {
    const Seen &seen = journal.seen[i];
    EXPECT_EQ(seen.event.vkCode, expected[i].virtualKey) << "event " << i;
    EXPECT_EQ(seen.event.scanCode, expected[i].scanCode) << "event " << i;
    EXPECT_EQ((seen.event.flags & LLKHF_UP) != 0, expected[i].up) << "event " << i;
    EXPECT_EQ(seen.message, static_cast<WPARAM>(expected[i].up ? WM_KEYUP : WM_KEYDOWN)) << "event " << i;
    EXPECT_LT(seen.event.time - before, 60000u) << "a GetTickCount time stamp";
    EXPECT_EQ(seen.thread, a.Id()) << "hooks run on the thread that installed them";
  }
}

TEST_F(KeyboardHookTest, RefusesWhatItCannotTypeAndTypesNothingThen) {
  HookThread a(&HookA, HookThread::Pumping::Yes);
  EXPECT_EQ(winsim_type_keys("ok\x01"), 0);
  EXPECT_EQ(winsim_type_keys("caf\xE9"), 0);
  EXPECT_EQ(winsim_type_keys(nullptr), 0);
  EXPECT_EQ(journal.Order(), "");
  EXPECT_EQ(FocusedText(), "");
}

TEST_F(KeyboardHookTest, NewestHookFirstAndEachPassesOnToTheNext) {
  HookThread a(&HookA, HookThread::Pumping::Yes);
  HookThread b(&HookB, HookThread::Pumping::Yes);
  ASSERT_EQ(winsim_type_keys("x"), 1);
  EXPECT_EQ(journal.Order(), "BABA");
  EXPECT_EQ(FocusedText(), "x");
}

TEST_F(KeyboardHookTest, ANonzeroResultSwallowsTheKeyForTheRestOfTheChain) {
  HookThread a(&HookA, HookThread::Pumping::Yes);
  HookThread b(&HookB, HookThread::Pumping::Yes);
  {
    std::lock_guard<std::mutex> guard(journal.lock);
    journal.swallowOnlyAt = 'B';
    journal.swallowKey = 'Y';
  }
  ASSERT_EQ(winsim_type_keys("xyz"), 1);
  // Down and up of 'y' stop at B: A and the application never see them.
  EXPECT_EQ(journal.Order(), "BABA" "BB" "BABA");
  EXPECT_EQ(FocusedText(), "xz");
}

TEST_F(KeyboardHookTest, AHookOnTheTypingThreadRunsInPlace) {
  HHOOK hook = SetWindowsHookExA(WH_KEYBOARD_LL, &HookA, GetModuleHandleA(nullptr), 0);
  ASSERT_NE(hook, nullptr);
  ASSERT_EQ(winsim_type_keys("q"), 1);
  EXPECT_EQ(journal.Order(), "AA");
  EXPECT_EQ(journal.seen.front().thread, GetCurrentThreadId());
  EXPECT_TRUE(UnhookWindowsHookEx(hook));
  SetLastError(0);
  EXPECT_FALSE(UnhookWindowsHookEx(hook));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HOOK_HANDLE));
}

TEST_F(KeyboardHookTest, AHookThatDoesNotAnswerInTimeIsPassedOver) {
  HookThread a(&HookA, HookThread::Pumping::Yes);
  HookThread stuck(&HookB, HookThread::Pumping::No);
  const DWORD start = GetTickCount();
  ASSERT_EQ(winsim_type_keys("k"), 1);
  // Each of the two events waited the hook timeout for B, then went on.
  EXPECT_GE(GetTickCount() - start, 1900u);
  EXPECT_EQ(journal.Order(), "AA");
  EXPECT_EQ(FocusedText(), "k");
  // The calls B missed are withdrawn, not run late.
  stuck.Release();
  stuck.Stop();
  EXPECT_EQ(journal.Order(), "AA");
}

// A thread that installs a hook and makes a window, then ends without
// unhooking or destroying either, by returning or by ExitThread.
DWORD LeaveHookAndWindowBehind() {
  const bool hooked = SetWindowsHookExA(WH_KEYBOARD_LL, &HookB, GetModuleHandleA(nullptr), 0) != nullptr;
  const bool made = CreateWindowExA(0, "STATIC", "Torva_Ended_Thread", 0, 0, 0, 0, 0, nullptr, nullptr,
                                    GetModuleHandleA(nullptr), nullptr) != nullptr;
  return hooked && made ? 0 : 1;
}
DWORD WINAPI ReturnLeavingHookAndWindow(LPVOID) { return LeaveHookAndWindowBehind(); }
DWORD WINAPI ExitLeavingHookAndWindow(LPVOID) { ExitThread(LeaveHookAndWindowBehind()); }

TEST_F(KeyboardHookTest, HooksAndWindowsOfAThreadAreGoneOnceItsHandleIsSignalled) {
  const struct {
    const char *way;
    LPTHREAD_START_ROUTINE start;
  } ways[] = {{"return", &ReturnLeavingHookAndWindow}, {"ExitThread", &ExitLeavingHookAndWindow}};
  for (const auto &way : ways) {
    SCOPED_TRACE(way.way);
    // Several rounds: the thread's cleanup racing its waiter would show up.
    for (int round = 0; round < 10; ++round) {
      const int handlesBefore = winsim_live_handles();
      HANDLE thread = CreateThread(nullptr, 0, way.start, nullptr, 0, nullptr);
      ASSERT_NE(thread, nullptr);
      ASSERT_EQ(WaitForSingleObject(thread, 5000), WAIT_OBJECT_0);
      DWORD exitCode = 1;
      ASSERT_TRUE(GetExitCodeThread(thread, &exitCode));
      ASSERT_EQ(exitCode, 0u) << "the hook and the window were made";
      EXPECT_EQ(FindWindowA("static", "Torva_Ended_Thread"), nullptr);
      EXPECT_EQ(winsim_live_handles(), handlesBefore + 1) << "only the thread handle is left, not the hook's";
      CloseHandle(thread);
    }
  }
  // No hook of theirs is left in the chain to hear a key.
  ASSERT_EQ(winsim_type_keys("m"), 1);
  EXPECT_EQ(journal.Order(), "");
  EXPECT_EQ(FocusedText(), "m");
}

TEST_F(KeyboardHookTest, OnlyTheLowLevelKeyboardHookIsOffered) {
  SetLastError(0);
  EXPECT_EQ(SetWindowsHookExA(2 /* WH_KEYBOARD */, &HookA, GetModuleHandleA(nullptr), 0), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HOOK_FILTER));
  EXPECT_EQ(SetWindowsHookExA(WH_KEYBOARD_LL, nullptr, GetModuleHandleA(nullptr), 0), nullptr);
}

TEST_F(KeyboardHookTest, FocusedTextIsCutToTheBufferAndClearedByReset) {
  ASSERT_EQ(winsim_type_keys("Hello, World!\n"), 1);
  char small[6];
  EXPECT_EQ(winsim_focused_text(small, sizeof small), 14);
  EXPECT_STREQ(small, "Hello");
  EXPECT_EQ(FocusedText(), "Hello, World!\n");
  winsim_reset();
  EXPECT_EQ(winsim_focused_text(nullptr, 0), 0);
}

}  // namespace
