// The low-level keyboard hook as the hook library uses it: each hook runs on
// the thread that installed it, inside that thread's message retrieval and
// never in a kernel wait; the newest hook runs first and hands the event on
// with CallNextHookEx; a nonzero result swallows the event for the hooks
// after it; SendInput returns only once the hooks have run.
//
// Under Wine the hooks belong to the desktop that every program of the
// prefix shares, so these hooks may see keys other programs type: each key
// typed here carries a mark in dwExtraInfo, and the hooks note marked keys
// only and swallow nothing else.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "conformance/conformance_support.h"
#include "conformance/hook_thread.h"
#include "platform/semantics_test_support.h"

namespace torva::conformance {
namespace {

using test::Handle;
using test::Signalled;
using test::TestThread;

constexpr ULONG_PTR kOwnKey = 0x7E57C0DE;

// What one hook call saw.
struct Call {
  char hook;
  DWORD thread;
  bool inRetrieval;  // its thread was inside GetMessageA at the time
  WPARAM message;
  KBDLLHOOKSTRUCT event;
  SHORT capsLock;  // GetKeyState(VK_CAPITAL) on the hook's thread, in the call
};

struct Journal {
  std::mutex lock;
  std::vector<Call> calls;
  char swallowingHook = 0;  // the hook that returns 1 for swallowedKey
  DWORD swallowedKey = 0;

  void Reset(char hook = 0, DWORD key = 0) {
    std::lock_guard<std::mutex> guard(lock);
    calls.clear();
    swallowingHook = hook;
    swallowedKey = key;
  }
  std::vector<Call> Calls() {
    std::lock_guard<std::mutex> guard(lock);
    return calls;
  }
  // The hooks' names in the order they ran: "BABA".
  std::string Order() {
    std::string order;
    for (const Call &call : Calls()) order.push_back(call.hook);
    return order;
  }
};
Journal journal;

LRESULT Note(char hook, int code, WPARAM message, LPARAM lParam) {
  const auto *event = reinterpret_cast<const KBDLLHOOKSTRUCT *>(lParam);
  if (code == HC_ACTION && event->dwExtraInfo == kOwnKey) {
    bool swallow = false;
    {
      std::lock_guard<std::mutex> guard(journal.lock);
      journal.calls.push_back(
          Call{hook, GetCurrentThreadId(), InsideMessageRetrieval(), message, *event, GetKeyState(VK_CAPITAL)});
      swallow = journal.swallowingHook == hook && journal.swallowedKey == event->vkCode;
    }
    if (swallow) return 1;
  }
  return CallNextHookEx(nullptr, code, message, lParam);
}
LRESULT CALLBACK HookA(int code, WPARAM message, LPARAM lParam) { return Note('A', code, message, lParam); }
LRESULT CALLBACK HookB(int code, WPARAM message, LPARAM lParam) { return Note('B', code, message, lParam); }

INPUT OwnKey(WORD virtualKey, DWORD flags, WORD scanCode = 0) {
  INPUT input{};
  input.type = INPUT_KEYBOARD;
  input.ki.wVk = virtualKey;
  input.ki.wScan = scanCode;
  input.ki.dwFlags = flags;
  input.ki.dwExtraInfo = kOwnKey;
  return input;
}

// Presses and releases each letter (upper case: its virtual key).
UINT Type(const char *letters) {
  std::vector<INPUT> inputs;
  for (const char *letter = letters; *letter != '\0'; ++letter) {
    inputs.push_back(OwnKey(static_cast<WORD>(*letter), 0));
    inputs.push_back(OwnKey(static_cast<WORD>(*letter), KEYEVENTF_KEYUP));
  }
  return SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
}

class KeyboardHookTest : public ::testing::Test {
 protected:
  KeyboardHookTest() { journal.Reset(); }
};

TEST_F(KeyboardHookTest, NewestHookFirstEachOnItsThreadAndANonzeroResultEndsTheChain) {
  HookThread older(&HookA, HookThread::Start::Pumping);
  HookThread newer(&HookB, HookThread::Start::Pumping);
  ASSERT_TRUE(older.Hooked());
  ASSERT_TRUE(newer.Hooked());
  journal.Reset('B', 'Y');

  EXPECT_EQ(Type("XYZ"), 6u);
  // SendInput has returned: every hook call is over, in the chain's order.
  // B swallows Y, down and up, so A never sees it.
  EXPECT_EQ(journal.Order(),
            "BABA"
            "BB"
            "BABA");
  for (const Call &call : journal.Calls()) {
    SCOPED_TRACE(testing::Message() << call.hook << " on key " << call.event.vkCode);
    EXPECT_EQ(call.thread, call.hook == 'A' ? older.Id() : newer.Id()) << "a hook runs on its own thread";
    EXPECT_TRUE(call.inRetrieval) << "inside that thread's GetMessageA";
  }
}

TEST_F(KeyboardHookTest, TheHookSeesEachInsertedKeyAsSent) {
  HookThread hook(&HookA, HookThread::Start::Pumping);
  ASSERT_TRUE(hook.Hooked());
  // As the hook library gives back keys it held: each with its scan code,
  // the keypad's Enter with its extended flag.
  INPUT inputs[] = {OwnKey('H', 0, 0x23),
                    OwnKey('H', KEYEVENTF_KEYUP, 0x23),
                    OwnKey('J', 0, 0x24),
                    OwnKey('J', KEYEVENTF_KEYUP, 0x24),
                    OwnKey(VK_RETURN, KEYEVENTF_EXTENDEDKEY, 0x1C),
                    OwnKey(VK_RETURN, KEYEVENTF_EXTENDEDKEY | KEYEVENTF_KEYUP, 0x1C)};
  inputs[1].ki.time = 4242;
  ASSERT_EQ(SendInput(static_cast<UINT>(std::size(inputs)), inputs, sizeof(INPUT)), std::size(inputs));

  const std::vector<Call> calls = journal.Calls();
  ASSERT_EQ(calls.size(), std::size(inputs));
  for (size_t i = 0; i < calls.size(); ++i) {
    SCOPED_TRACE(i);
    const KEYBDINPUT &sent = inputs[i].ki;
    const bool up = (sent.dwFlags & KEYEVENTF_KEYUP) != 0;
    const bool extended = (sent.dwFlags & KEYEVENTF_EXTENDEDKEY) != 0;
    EXPECT_EQ(calls[i].event.vkCode, sent.wVk);
    EXPECT_EQ(calls[i].event.scanCode, sent.wScan);
    EXPECT_EQ(calls[i].message, static_cast<WPARAM>(up ? WM_KEYUP : WM_KEYDOWN));
    EXPECT_EQ(calls[i].event.flags, LLKHF_INJECTED | (up ? LLKHF_UP : 0u) | (extended ? LLKHF_EXTENDED : 0u));
    EXPECT_EQ(calls[i].event.dwExtraInfo, kOwnKey);
  }
  EXPECT_EQ(calls[1].event.time, 4242u) << "a time given with the input is kept";
}

TEST_F(KeyboardHookTest, SendInputRefusesABadSizeOrNoInputAndInsertsNothing) {
  HookThread hook(&HookA, HookThread::Start::Pumping);
  ASSERT_TRUE(hook.Hooked());
  INPUT inputs[] = {OwnKey('Q', 0), OwnKey('Q', KEYEVENTF_KEYUP)};
  const struct {
    const char *what;
    UINT count;
    int size;
    DWORD error;
  } cases[] = {
      {"a size one short", 2, static_cast<int>(sizeof(INPUT)) - 1, ERROR_INVALID_PARAMETER},
      {"a size one over", 2, static_cast<int>(sizeof(INPUT)) + 1, ERROR_INVALID_PARAMETER},
      {"a size of 0", 2, 0, ERROR_INVALID_PARAMETER},
      {"no input", 0, sizeof(INPUT), ERROR_INVALID_PARAMETER},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    SetLastError(0);
    EXPECT_EQ(SendInput(c.count, inputs, c.size), 0u);
    EXPECT_EQ(GetLastError(), c.error);
  }
  SetLastError(0);
  EXPECT_EQ(SendInput(2, nullptr, sizeof(INPUT)), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOACCESS));
  EXPECT_EQ(journal.Order(), "") << "no key went through";
}

// The hook library gives back the keys it held in one SendInput call, which
// Windows documents to insert its events serially, interspersed with no
// other input: two threads' calls come as two whole runs, in either order.
TEST_F(KeyboardHookTest, TheEventsOfOneSendInputCallComeAsOneRun) {
#ifdef _WIN32
  GTEST_SKIP() << "Wine 8 inserts each event of a call on its own, so that the calls of two threads interleave";
#endif
  HookThread hook(&HookA, HookThread::Start::Pumping);
  ASSERT_TRUE(hook.Hooked());
  constexpr int kRounds = 20;
  for (int round = 0; round < kRounds; ++round) {
    journal.Reset();
    Handle start(CreateEventA(nullptr, TRUE, FALSE, nullptr));
    const auto typeRun = [&](const char *letters) {
      WaitForSingleObject(start.get(), INFINITE);
      return Type(letters) == 16 ? 0u : 1u;
    };
    TestThread first([&] { return typeRun("AAAAAAAA"); });
    TestThread second([&] { return typeRun("BBBBBBBB"); });
    SetEvent(start.get());
    ASSERT_EQ(first.Join(), 0u);
    ASSERT_EQ(second.Join(), 0u);
    std::string keys;
    for (const Call &call : journal.Calls()) keys.push_back(static_cast<char>(call.event.vkCode));
    ASSERT_TRUE(keys == std::string(16, 'A') + std::string(16, 'B') ||
                keys == std::string(16, 'B') + std::string(16, 'A'))
        << "round " << round << ": " << keys;
  }
}

// The hook's thread is in a kernel wait when the keys come: its hook runs
// only once the thread retrieves messages, and the typing thread's SendInput
// waits for it until then.
TEST_F(KeyboardHookTest, AHookWaitsForItsThreadsMessageRetrievalAndSendInputForTheHook) {
  HookThread hook(&HookA, HookThread::Start::AfterRelease);
  ASSERT_TRUE(hook.Hooked());
  std::atomic<UINT> inserted{0};
  TestThread typist([&] {
    inserted = Type("Q");
    return 0;
  });
  // Long enough for a wrong model to have run the hook in the wait, short
  // of the system's hook timeout (a second or more).
  Sleep(150);
  EXPECT_EQ(journal.Order(), "") << "no hook call inside a kernel wait";
  EXPECT_EQ(WaitForSingleObject(typist.handle(), 0), static_cast<DWORD>(WAIT_TIMEOUT))
      << "SendInput returned before the hook ran";

  hook.Release();
  ASSERT_TRUE(Signalled(typist.handle()));
  EXPECT_EQ(inserted.load(), 2u);
  const std::vector<Call> calls = journal.Calls();
  ASSERT_EQ(journal.Order(), "AA");
  for (const Call &call : calls) {
    EXPECT_EQ(call.thread, hook.Id());
    EXPECT_TRUE(call.inRetrieval);
  }
}

// The hook library reads Caps Lock with GetKeyState on its capture thread.
// Inside a hook call the thread sees the state from before that event: Caps
// Lock toggles with its press, once the hooks let the press through.
TEST_F(KeyboardHookTest, AHookSeesTheKeyStateFromBeforeItsEventAndCapsLockTogglesWithThePress) {
  HookThread hook(&HookA, HookThread::Start::Pumping);
  ASSERT_TRUE(hook.Hooked());
  // Caps Lock twice, so that it ends as it began; a Q after each press.
  INPUT inputs[8];
  for (int round = 0; round < 2; ++round) {
    inputs[round * 4 + 0] = OwnKey(VK_CAPITAL, 0);
    inputs[round * 4 + 1] = OwnKey(VK_CAPITAL, KEYEVENTF_KEYUP);
    inputs[round * 4 + 2] = OwnKey('Q', 0);
    inputs[round * 4 + 3] = OwnKey('Q', KEYEVENTF_KEYUP);
  }
  const bool onAtFirst = (GetKeyState(VK_CAPITAL) & 1) != 0;
  ASSERT_EQ(SendInput(4, inputs, sizeof(INPUT)), 4u);
  EXPECT_EQ((GetKeyState(VK_CAPITAL) & 1) != 0, !onAtFirst) << "the typing thread sees the toggle at once";
  ASSERT_EQ(SendInput(4, inputs + 4, sizeof(INPUT)), 4u);
  EXPECT_EQ((GetKeyState(VK_CAPITAL) & 1) != 0, onAtFirst);

  const std::vector<Call> calls = journal.Calls();
  ASSERT_EQ(calls.size(), 8u);
  struct State {
    bool down;
    bool on;
  };
  const State expected[] = {
      {false, onAtFirst},  {true, !onAtFirst}, {false, !onAtFirst}, {false, !onAtFirst},  // first press, Q
      {false, !onAtFirst}, {true, onAtFirst},  {false, onAtFirst},  {false, onAtFirst},   // second press, Q
  };
  for (size_t i = 0; i < calls.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ((calls[i].capsLock & 0x8000) != 0, expected[i].down);
    EXPECT_EQ((calls[i].capsLock & 1) != 0, expected[i].on);
  }
}

TEST_F(KeyboardHookTest, AHookOfTheTypingThreadRunsInPlace) {
  EnsureMessageQueue();
  HHOOK hook = SetWindowsHookExA(WH_KEYBOARD_LL, &HookA, GetModuleHandleA(nullptr), 0);
  ASSERT_NE(hook, nullptr);
  EXPECT_EQ(Type("Q"), 2u);
  EXPECT_EQ(journal.Order(), "AA");
  for (const Call &call : journal.Calls()) EXPECT_EQ(call.thread, GetCurrentThreadId());

  EXPECT_TRUE(UnhookWindowsHookEx(hook));
  journal.Reset();
  EXPECT_EQ(Type("Q"), 2u);
  EXPECT_EQ(journal.Order(), "") << "an unhooked hook hears nothing";
  SetLastError(0);
  EXPECT_FALSE(UnhookWindowsHookEx(hook));
#ifndef _WIN32
  // Windows names the stale handle; Wine 8 fails the call without an error.
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HOOK_HANDLE));
#endif
}

}  // namespace
}  // namespace torva::conformance
