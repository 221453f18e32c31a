// The simulated keyboard: what winsim_type_keys sends, how the low-level
// hook chain hands each key event from hook to hook, each on its owner's
// thread, and how keys that hook threads insert with SendInput take their
// place among the typed ones.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "platform/win32.h"
#include "support/eventually.h"
#include "support/simulated_machine.h"
#include "winsim/control.h"

namespace {

using torva::test::FocusedText;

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
  std::vector<UINT> inserted;  // what each SendInput of a test's hooks returned

  void Clear() {
    std::lock_guard<std::mutex> guard(lock);
    seen.clear();
    swallowOnlyAt = 0;
    swallowKey = 0;
    inserted.clear();
  }
  std::vector<UINT> Inserted() {
    std::lock_guard<std::mutex> guard(lock);
    return inserted;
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

// A thread that installs a hook and pumps messages until told to stop,
// handing each message it gets to `onMessage`, if any.
class HookThread {
 public:
  enum class Pumping { Yes, No };
  using MessageHandler = void (*)(const MSG &);

  HookThread(HOOKPROC procedure, Pumping pumping, MessageHandler onMessage = nullptr)
      : procedure_(procedure), pumping_(pumping), onMessage_(onMessage) {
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
      if (self->onMessage_ != nullptr) self->onMessage_(message);
    }
    UnhookWindowsHookEx(self->hook_);
    return 0;
  }

  HOOKPROC procedure_;
  Pumping pumping_;
  MessageHandler onMessage_;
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
      {'A', 0x1E, false}, {'A', 0x1E, true},       {VK_LSHIFT, 0x2A, false}, {'5', 0x06, false},
      {'5', 0x06, true},  {VK_LSHIFT, 0x2A, true}, {VK_RETURN, 0x1C, false}, {VK_RETURN, 0x1C, true},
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
  EXPECT_EQ(journal.Order(),
            "BABA"
            "BB"
            "BABA");
  EXPECT_EQ(FocusedText(), "xz");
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

// Keys inserted with SendInput, as a hook library gives back keys it held.
constexpr ULONG_PTR kGivenBack = 0x7E57;

void InsertKeys(const char *letters) {
  std::vector<INPUT> inputs;
  for (const char *letter = letters; *letter != '\0'; ++letter) {
    for (DWORD flags : {0u, KEYEVENTF_KEYUP}) {
      INPUT input{};
      input.type = INPUT_KEYBOARD;
      input.ki.wVk = static_cast<WORD>(*letter - 'a' + 'A');
      input.ki.dwFlags = flags;
      input.ki.dwExtraInfo = kGivenBack;
      inputs.push_back(input);
    }
  }
  const UINT inserted = SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
  std::lock_guard<std::mutex> guard(journal.lock);
  journal.inserted.push_back(inserted);
}

// Like the hook library's capture thread: the hook procedure only notes what
// it saw and, at a typed 'C', asks its thread's loop to insert "xyz", which
// the loop does with SendInput while the typing goes on. The loop is busy
// for a while first, so that the next typed key already waits on the hook
// when SendInput begins.
constexpr UINT kInsertNow = WM_APP + 1;
LRESULT CALLBACK CapturingHook(int code, WPARAM message, LPARAM lParam) {
  const auto *event = reinterpret_cast<const KBDLLHOOKSTRUCT *>(lParam);
  if (event->vkCode == 'C' && message == WM_KEYDOWN) PostThreadMessageA(GetCurrentThreadId(), kInsertNow, 0, 0);
  return Record('C', code, message, lParam);
}
void InsertOnRequest(const MSG &message) {
  if (message.message != kInsertNow) return;
  Sleep(20);
  InsertKeys("xyz");
}

// A hook that takes its time over each key, as a busy thread does.
LRESULT CALLBACK SlowHook(int code, WPARAM message, LPARAM lParam) {
  Sleep(2);
  return Record('S', code, message, lParam);
}

TEST_F(KeyboardHookTest, KeysAHookThreadInsertsFromItsLoopComeAsOneRunAmongTypedKeys) {
  HookThread slow(&SlowHook, HookThread::Pumping::Yes);
  HookThread capture(&CapturingHook, HookThread::Pumping::Yes, &InsertOnRequest);
  // No pause between the keys: the insertion lands among them.
  ASSERT_EQ(winsim_type_keys_with("abcdefgh", nullptr), 1);
  for (int wait = 0; wait < 500 && journal.Inserted().empty(); ++wait) Sleep(10);
  ASSERT_EQ(journal.Inserted(), std::vector<UINT>{6});

  std::string text = FocusedText();
  const size_t at = text.find("xyz");
  ASSERT_NE(at, std::string::npos) << text;
  EXPECT_EQ(text.erase(at, 3), "abcdefgh") << "typed keys keep their order around the insertion";

  // The capture thread's hook had every key, typed or inserted, in time.
  std::lock_guard<std::mutex> guard(journal.lock);
  int typed = 0;
  int inserted = 0;
  for (const Seen &record : journal.seen) {
    if (record.hook != 'C') continue;
    EXPECT_EQ(record.thread, capture.Id());
    const bool injected = (record.event.flags & LLKHF_INJECTED) != 0;
    EXPECT_EQ(record.event.dwExtraInfo, injected ? kGivenBack : 0u);
    (injected ? inserted : typed) += 1;
  }
  EXPECT_EQ(typed, 16);
  EXPECT_EQ(inserted, 6);
}

// A hook procedure that puts a 'z' in place of each typed 'q': it swallows
// the 'q' and inserts the 'z' with SendInput, from inside the procedure.
LRESULT CALLBACK RemappingHook(int code, WPARAM message, LPARAM lParam) {
  const auto *event = reinterpret_cast<const KBDLLHOOKSTRUCT *>(lParam);
  {
    std::lock_guard<std::mutex> guard(journal.lock);
    journal.seen.push_back(Seen{'R', GetCurrentThreadId(), message, *event});
  }
  const bool typedQ = event->vkCode == 'Q' && (event->flags & LLKHF_INJECTED) == 0;
  if (!typedQ) return CallNextHookEx(nullptr, code, message, lParam);
  if (message == WM_KEYDOWN) InsertKeys("z");
  return 1;
}

DWORD WINAPI HookAndType(LPVOID) {
  HHOOK hook = SetWindowsHookExA(WH_KEYBOARD_LL, &RemappingHook, GetModuleHandleA(nullptr), 0);
  const int typed = winsim_type_keys("qw");
  UnhookWindowsHookEx(hook);
  return hook != nullptr && typed == 1 ? 0 : 1;
}

TEST_F(KeyboardHookTest, KeysAHookProcedureInsertsFollowTheKeyItHandles) {
  for (const bool ownThread : {true, false}) {
    SCOPED_TRACE(ownThread ? "hook on a thread of its own" : "hook on the typing thread");
    winsim_reset();
    journal.Clear();
    if (ownThread) {
      HookThread remapping(&RemappingHook, HookThread::Pumping::Yes);
      ASSERT_EQ(winsim_type_keys("qw"), 1);
    } else {
      HANDLE typist = CreateThread(nullptr, 0, &HookAndType, nullptr, 0, nullptr);
      ASSERT_EQ(WaitForSingleObject(typist, 10000), WAIT_OBJECT_0) << "the typing thread hangs";
      DWORD exitCode = 1;
      GetExitCodeThread(typist, &exitCode);
      CloseHandle(typist);
      ASSERT_EQ(exitCode, 0u);
    }
    EXPECT_EQ(journal.Inserted(), std::vector<UINT>{2}) << "SendInput returns at once with the count";
    EXPECT_EQ(FocusedText(), "zw");
    std::lock_guard<std::mutex> guard(journal.lock);
    std::string order;
    for (const Seen &record : journal.seen) {
      order += static_cast<char>(record.event.vkCode);
      if ((record.event.flags & LLKHF_UP) != 0) order += '^';
    }
    EXPECT_EQ(order, "QZZ^Q^WW^");
  }
}

// A thread that waits for its turn to insert keys still runs the messages
// sent to its windows, and keys their procedures insert meanwhile must not
// make it wait on itself. The window thread below starts to insert "xyz"
// while a typed 'a' holds the input, and its window is then sent a message
// whose procedure inserts a 'q'.
constexpr UINT kMakeWindow = WM_APP + 2;
constexpr UINT kInsertFromWindow = WM_APP + 3;
std::atomic<HWND> insertingWindow{nullptr};
std::atomic<DWORD> windowThread{0};
std::atomic<bool> windowThreadWaited{false};

LRESULT CALLBACK InsertingWindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message != kInsertFromWindow) return DefWindowProcA(window, message, wParam, lParam);
  InsertKeys("q");
  return 0;
}

void MakeWindowOrInsert(const MSG &message) {
  if (message.message == kMakeWindow) {
    HWND window = CreateWindowExA(0, "STATIC", "", 0, 0, 0, 0, 0, nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
    SetWindowLongPtrA(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&InsertingWindowProcedure));
    insertingWindow = window;
  }
  if (message.message == kInsertNow) InsertKeys("xyz");
}

LRESULT CALLBACK MessagingHook(int code, WPARAM message, LPARAM lParam) {
  const auto *event = reinterpret_cast<const KBDLLHOOKSTRUCT *>(lParam);
  if (event->vkCode == 'A' && message == WM_KEYDOWN) {
    // The window thread's SendInput is counted as it begins, right before
    // the call waits for its turn behind this keystroke.
    const long insertsBefore = winsim_calls("SendInput");
    PostThreadMessageA(windowThread, kInsertNow, 0, 0);
    windowThreadWaited = torva::test::Eventually([&] { return winsim_calls("SendInput") > insertsBefore; });
    SendMessageA(insertingWindow, kInsertFromWindow, 0, 0);
  }
  return Record('M', code, message, lParam);
}

DWORD WINAPI TypeAB(LPVOID) { return winsim_type_keys("ab") == 1 ? 0 : 1; }

TEST_F(KeyboardHookTest, KeysAThreadInsertsWhileWaitingToInsertFollowTheRunUnderWay) {
  HookThread windowed(&HookA, HookThread::Pumping::Yes, &MakeWindowOrInsert);
  windowThread = windowed.Id();
  insertingWindow = nullptr;
  windowThreadWaited = false;
  ASSERT_TRUE(PostThreadMessageA(windowed.Id(), kMakeWindow, 0, 0));
  for (int wait = 0; wait < 500 && insertingWindow.load() == nullptr; ++wait) Sleep(10);
  ASSERT_NE(insertingWindow.load(), nullptr);
  HookThread messaging(&MessagingHook, HookThread::Pumping::Yes);

  HANDLE typist = CreateThread(nullptr, 0, &TypeAB, nullptr, 0, nullptr);
  ASSERT_EQ(WaitForSingleObject(typist, 10000), WAIT_OBJECT_0) << "the input hangs";
  CloseHandle(typist);
  for (int wait = 0; wait < 500 && journal.Inserted().size() < 2; ++wait) Sleep(10);
  EXPECT_TRUE(windowThreadWaited.load()) << "the window thread never began to insert";
  EXPECT_EQ(journal.Inserted(), (std::vector<UINT>{2, 6}));
  // The 'q' joined the typed 'a' that held the input; "xyz" came next.
  EXPECT_EQ(FocusedText(), "aqxyzb");
}

}  // namespace
