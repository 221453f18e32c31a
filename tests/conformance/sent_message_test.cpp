// A message sent to a window of another thread runs on the window's thread,
// and only when that thread retrieves messages (GetMessageA, PeekMessageA,
// or while it waits in a SendMessageA of its own): a thread blocked in a
// kernel wait runs none. Once it retrieves, the sent messages run before
// any posted message is returned, even one posted earlier. The device
// monitor relies on both: the broadcasts and the WM_DESTROY a Close sends
// reach its window inside its GetMessageA loop, never while it sleeps.
//
// (MsgWaitForMultipleObjects, which the connector does not use and winsim
// does not offer, only wakes for a sent message under Wine 8: the message
// runs at the next retrieval.)
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "conformance/conformance_support.h"
#include "platform/semantics_test_support.h"

namespace torva::conformance {
namespace {

using test::Handle;
using test::Signalled;
using test::TestThread;

constexpr UINT kSent = WM_APP + 1;
constexpr UINT kPosted = WM_APP + 2;
constexpr UINT kProbe = WM_APP + 3;
constexpr UINT kStop = WM_APP + 4;

struct Log {
  std::mutex lock;
  std::vector<std::string> entries;
  DWORD ownerThread = 0;
  bool wrongThread = false;

  void Add(const char *what) {
    std::lock_guard<std::mutex> guard(lock);
    entries.emplace_back(what);
    if (GetCurrentThreadId() != ownerThread) wrongThread = true;
  }
  size_t Size() {
    std::lock_guard<std::mutex> guard(lock);
    return entries.size();
  }
};
Log sentLog;

LRESULT CALLBACK OwnerProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case kSent:
      sentLog.Add("sent");
      return static_cast<LRESULT>(wParam + 1);
    case kPosted:
      sentLog.Add("posted");
      return 0;
    default:
      return DefWindowProcA(window, message, wParam, lParam);
  }
}

LRESULT CALLBACK ProbeProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == kProbe) return 7;
  return DefWindowProcA(window, message, wParam, lParam);
}

// The window's thread makes its window, then blocks in a kernel wait until
// `go`, then pumps until a posted kStop. A sender thread sends to the window
// from inside its own wait for a reply; a probe sent to the sender's window
// comes back only once the sender is in that wait, so its message is queued.
TEST(SentMessageTest, RunsAtTheOwnersNextRetrievalNotInItsKernelWaitAndBeforeEarlierPostedMessages) {
  {
    std::lock_guard<std::mutex> guard(sentLog.lock);
    sentLog.entries.clear();
    sentLog.wrongThread = false;
  }
  Handle made(CreateEventA(nullptr, TRUE, FALSE, nullptr));
  Handle go(CreateEventA(nullptr, TRUE, FALSE, nullptr));
  std::atomic<HWND> window{nullptr};
  std::atomic<int> heardDuringWait{-1};
  TestThread owner([&] {
    sentLog.ownerThread = GetCurrentThreadId();
    HWND own = CreateStaticWindow("Torva_Conformance_Owner");
    if (own != nullptr) SetWindowLongPtrA(own, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&OwnerProcedure));
    window = own;
    SetEvent(made.get());
    WaitForSingleObject(go.get(), INFINITE);
    heardDuringWait = static_cast<int>(sentLog.Size());
    MSG message;
    while (GetMessageA(&message, nullptr, 0, 0) > 0 && message.message != kStop) DispatchMessageA(&message);
    if (own != nullptr) DestroyWindow(own);
    DrainMessageQueue();
    return 0;
  });
  ASSERT_TRUE(Signalled(made.get()));
  ASSERT_NE(window.load(), nullptr);
  ASSERT_TRUE(PostMessageA(window, kPosted, 0, 0));

  Handle sending(CreateEventA(nullptr, TRUE, FALSE, nullptr));
  std::atomic<HWND> probeWindow{nullptr};
  std::atomic<LRESULT> answer{0};
  TestThread sender([&] {
    HWND probe = CreateStaticWindow("Torva_Conformance_Sender");
    if (probe != nullptr) SetWindowLongPtrA(probe, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&ProbeProcedure));
    probeWindow = probe;
    SetEvent(sending.get());
    answer = SendMessageA(window, kSent, 41, 0);
    if (probe != nullptr) DestroyWindow(probe);
    DrainMessageQueue();
    return 0;
  });
  ASSERT_TRUE(Signalled(sending.get()));
  ASSERT_NE(probeWindow.load(), nullptr);
  ASSERT_EQ(SendMessageA(probeWindow, kProbe, 0, 0), 7) << "the sender answers while it waits for its reply";

  // The sent message is queued; give a model that ran it inside the kernel
  // wait the time to do so.
  Sleep(100);
  EXPECT_EQ(sentLog.Size(), 0u);
  EXPECT_EQ(WaitForSingleObject(sender.handle(), 0), static_cast<DWORD>(WAIT_TIMEOUT)) << "SendMessageA returned";

  SetEvent(go.get());
  ASSERT_TRUE(Signalled(sender.handle()));
  EXPECT_EQ(answer.load(), 42) << "the procedure's result comes back to the sender";
  ASSERT_TRUE(PostMessageA(window, kStop, 0, 0));
  ASSERT_TRUE(Signalled(owner.handle()));

  EXPECT_EQ(heardDuringWait.load(), 0);
  std::lock_guard<std::mutex> guard(sentLog.lock);
  EXPECT_EQ(sentLog.entries, (std::vector<std::string>{"sent", "posted"}));
  EXPECT_FALSE(sentLog.wrongThread) << "both ran on the window's thread";
}

// PeekMessageA is a retrieval too: it runs the sent message even when it
// finds nothing to return and removes nothing.
TEST(SentMessageTest, PeekMessageRunsAWaitingSentMessageWhateverItFinds) {
  {
    std::lock_guard<std::mutex> guard(sentLog.lock);
    sentLog.entries.clear();
  }
  sentLog.ownerThread = GetCurrentThreadId();
  EnsureMessageQueue();
  DrainMessageQueue();
  HWND own = CreateStaticWindow("Torva_Conformance_Peek");
  ASSERT_NE(own, nullptr);
  SetWindowLongPtrA(own, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&OwnerProcedure));
  Handle sending(CreateEventA(nullptr, TRUE, FALSE, nullptr));
  TestThread sender([&] {
    SetEvent(sending.get());
    return static_cast<DWORD>(SendMessageA(own, kSent, 1, 0));
  });
  ASSERT_TRUE(Signalled(sending.get()));
  // Until the sender's message is queued, a Peek runs nothing; retry.
  MSG message;
  for (int attempt = 0; attempt < 1000 && sentLog.Size() == 0; ++attempt) {
    EXPECT_FALSE(PeekMessageA(&message, nullptr, kPosted, kPosted, PM_NOREMOVE)) << "nothing posted to find";
    if (sentLog.Size() == 0) Sleep(5);
  }
  const bool ran = sentLog.Size() == 1;
  EXPECT_TRUE(ran) << "PeekMessageA ran the sent message";
  if (!ran) {
    // GetMessageA runs it, so that the sender can end.
    PostThreadMessageA(GetCurrentThreadId(), WM_NULL, 0, 0);
    GetMessageA(&message, nullptr, 0, 0);
  }
  EXPECT_EQ(sender.Join(), 2u);
  EXPECT_EQ(sentLog.Size(), 1u);
  EXPECT_TRUE(DestroyWindow(own));
  DrainMessageQueue();
}

// A thread that stops retrieving and ends, as the monitor thread does after
// its quit message, leaves a message sent to its window unrun: the sender's
// SendMessageA returns 0 once the thread has ended, and does not hang.
TEST(SentMessageTest, ASentMessageTheOwnerNeverRetrievesEndsWithZeroWhenTheOwnerEnds) {
  {
    std::lock_guard<std::mutex> guard(sentLog.lock);
    sentLog.entries.clear();
  }
  Handle made(CreateEventA(nullptr, TRUE, FALSE, nullptr));
  Handle finish(CreateEventA(nullptr, TRUE, FALSE, nullptr));
  std::atomic<HWND> window{nullptr};
  TestThread owner([&] {
    sentLog.ownerThread = GetCurrentThreadId();
    HWND own = CreateStaticWindow("Torva_Conformance_Ending");
    if (own != nullptr) SetWindowLongPtrA(own, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&OwnerProcedure));
    window = own;
    SetEvent(made.get());
    WaitForSingleObject(finish.get(), INFINITE);
    return 0;  // the window goes with the thread
  });
  ASSERT_TRUE(Signalled(made.get()));
  ASSERT_NE(window.load(), nullptr);
  Handle sending(CreateEventA(nullptr, TRUE, FALSE, nullptr));
  std::atomic<HWND> probeWindow{nullptr};
  std::atomic<LRESULT> answer{-1};
  TestThread sender([&] {
    HWND probe = CreateStaticWindow("Torva_Conformance_Sender");
    if (probe != nullptr) SetWindowLongPtrA(probe, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&ProbeProcedure));
    probeWindow = probe;
    SetEvent(sending.get());
    answer = SendMessageA(window, kSent, 1, 0);
    if (probe != nullptr) DestroyWindow(probe);
    DrainMessageQueue();
    return 0;
  });
  ASSERT_TRUE(Signalled(sending.get()));
  ASSERT_NE(probeWindow.load(), nullptr);
  ASSERT_EQ(SendMessageA(probeWindow, kProbe, 0, 0), 7) << "the sender waits in SendMessageA";
  SetEvent(finish.get());
  ASSERT_TRUE(Signalled(owner.handle()));
  ASSERT_TRUE(Signalled(sender.handle())) << "SendMessageA still waits for a thread that has ended";
  EXPECT_EQ(answer.load(), 0);
  EXPECT_EQ(sentLog.Size(), 0u) << "the procedure never ran";
}

}  // namespace
}  // namespace torva::conformance
