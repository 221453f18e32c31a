// Message queues, timers and windows as the capture thread and the device
// monitor use them. Written against Win32 alone, so that the same cases run
// over winsim and over Windows itself: a difference shows a fault in the
// model.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>

#include "platform/win32.h"

namespace {

constexpr UINT kPing = WM_APP + 1;
constexpr UINT kPong = WM_APP + 2;
constexpr UINT kDestroyYourself = WM_APP + 3;

// A thread made with CreateThread that runs `work`, joined and closed by the
// destructor.
class Thread {
 public:
  explicit Thread(std::function<void()> work) : work_(std::move(work)) {
    handle_ = CreateThread(nullptr, 0, &Thread::Main, this, 0, &id_);
  }
  ~Thread() {
    if (handle_ == nullptr) return;
    WaitForSingleObject(handle_, INFINITE);
    CloseHandle(handle_);
  }
  Thread(const Thread &) = delete;
  Thread &operator=(const Thread &) = delete;
  DWORD Id() const { return id_; }
  bool Started() const { return handle_ != nullptr; }

 private:
  static DWORD WINAPI Main(LPVOID self) {
    static_cast<Thread *>(self)->work_();
    return 0;
  }
  std::function<void()> work_;
  HANDLE handle_ = nullptr;
  DWORD id_ = 0;
};

class Event {
 public:
  Event() : handle_(CreateEventA(nullptr, TRUE, FALSE, nullptr)) {}
  ~Event() { CloseHandle(handle_); }
  Event(const Event &) = delete;
  Event &operator=(const Event &) = delete;
  void Set() { SetEvent(handle_); }
  bool Wait(DWORD milliseconds = 5000) { return WaitForSingleObject(handle_, milliseconds) == WAIT_OBJECT_0; }

 private:
  HANDLE handle_;
};

void EnsureQueue() {
  MSG message;
  PeekMessageA(&message, nullptr, 0, 0, PM_NOREMOVE);
}

// Takes whatever is queued, so that each test starts with an empty queue.
void DrainQueue() {
  MSG message;
  while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
  }
}

TEST(MessageQueueTest, PostingNeedsTheThreadToHaveAQueue) {
  Event tryNow, hasQueue, done;
  std::atomic<UINT> received{0};
  Thread thread([&] {
    tryNow.Wait();
    EnsureQueue();
    hasQueue.Set();
    MSG message;
    if (GetMessageA(&message, nullptr, 0, 0) > 0) received = message.message;
    done.Set();
  });
  ASSERT_TRUE(thread.Started());
  SetLastError(0);
  EXPECT_FALSE(PostThreadMessageA(thread.Id(), kPing, 0, 0));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_THREAD_ID));
  tryNow.Set();
  ASSERT_TRUE(hasQueue.Wait());
  // GetMessageA on the other thread wakes for the posted message.
  EXPECT_TRUE(PostThreadMessageA(thread.Id(), kPing, 0, 0));
  ASSERT_TRUE(done.Wait());
  EXPECT_EQ(received.load(), kPing);
}

TEST(MessageQueueTest, PostedMessagesComeInOrderAndTheQuitMessageLast) {
  EnsureQueue();
  DrainQueue();
  PostQuitMessage(7);
  ASSERT_TRUE(PostThreadMessageA(GetCurrentThreadId(), kPing, 1, 2));
  ASSERT_TRUE(PostMessageA(nullptr, kPong, 3, 4));  // no window: a thread message too

  MSG message;
  ASSERT_GT(GetMessageA(&message, nullptr, 0, 0), 0);
  EXPECT_EQ(message.message, kPing);
  EXPECT_EQ(message.wParam, 1u);
  EXPECT_EQ(message.lParam, 2);
  EXPECT_EQ(message.hwnd, nullptr);
  ASSERT_GT(GetMessageA(&message, nullptr, 0, 0), 0);
  EXPECT_EQ(message.message, kPong);
  EXPECT_EQ(GetMessageA(&message, nullptr, 0, 0), FALSE);
  EXPECT_EQ(message.message, static_cast<UINT>(WM_QUIT));
  EXPECT_EQ(message.wParam, 7u);
  EXPECT_FALSE(PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) << "one quit message, then nothing";
}

TEST(MessageQueueTest, PeekLooksWithoutTakingAndFiltersByRange) {
  EnsureQueue();
  DrainQueue();
  MSG message;
  EXPECT_FALSE(PeekMessageA(&message, nullptr, 0, 0, PM_NOREMOVE));
  ASSERT_TRUE(PostThreadMessageA(GetCurrentThreadId(), kPing, 0, 0));
  ASSERT_TRUE(PostThreadMessageA(GetCurrentThreadId(), kPong, 0, 0));

  ASSERT_TRUE(PeekMessageA(&message, nullptr, 0, 0, PM_NOREMOVE));
  EXPECT_EQ(message.message, kPing);
  // A range that leaves the first message out takes the second.
  ASSERT_TRUE(PeekMessageA(&message, nullptr, kPong, kPong, PM_REMOVE));
  EXPECT_EQ(message.message, kPong);
  // Thread messages only (window filter -1) still sees the first.
  ASSERT_TRUE(PeekMessageA(&message, reinterpret_cast<HWND>(-1), 0, 0, PM_REMOVE));
  EXPECT_EQ(message.message, kPing);
  EXPECT_FALSE(PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE));
}

TEST(TimerTest, ThreadTimerPostsWmTimerUntilKilled) {
  EnsureQueue();
  DrainQueue();
  const DWORD start = GetTickCount();
  const UINT_PTR timer = SetTimer(nullptr, 0, 50, nullptr);
  ASSERT_NE(timer, 0u);
  MSG message;
  ASSERT_GT(GetMessageA(&message, nullptr, 0, 0), 0);
  EXPECT_EQ(message.message, static_cast<UINT>(WM_TIMER));
  EXPECT_EQ(message.wParam, timer);
  EXPECT_EQ(message.hwnd, nullptr);
  EXPECT_GE(GetTickCount() - start, 30u);  // coarse: Windows' timers are only as exact as its clock tick
  ASSERT_GT(GetMessageA(&message, nullptr, 0, 0), 0);
  EXPECT_EQ(message.message, static_cast<UINT>(WM_TIMER)) << "the timer repeats";

  EXPECT_TRUE(KillTimer(nullptr, timer));
  EXPECT_FALSE(KillTimer(nullptr, timer));
  Sleep(120);
  EXPECT_FALSE(PeekMessageA(&message, nullptr, WM_TIMER, WM_TIMER, PM_REMOVE));
}

std::atomic<int> timerProcedureCalls{0};
VOID CALLBACK CountTimerCall(HWND, UINT message, UINT_PTR, DWORD) {
  if (message == WM_TIMER) ++timerProcedureCalls;
}

TEST(TimerTest, DispatchCallsTheTimerProcedure) {
  EnsureQueue();
  DrainQueue();
  timerProcedureCalls = 0;
  const UINT_PTR timer = SetTimer(nullptr, 0, 20, &CountTimerCall);
  ASSERT_NE(timer, 0u);
  MSG message;
  ASSERT_GT(GetMessageA(&message, nullptr, 0, 0), 0);
  ASSERT_EQ(message.message, static_cast<UINT>(WM_TIMER));
  DispatchMessageA(&message);
  EXPECT_EQ(timerProcedureCalls.load(), 1);
  KillTimer(nullptr, timer);
}

// A window of the "STATIC" class on a thread of its own that pumps messages,
// its procedure replaced as the device monitor replaces it.
struct WindowThreadRecord {
  std::atomic<DWORD> procedureThread{0};
  std::atomic<int> destroyed{0};
};
WindowThreadRecord record;
WNDPROC staticProcedure = nullptr;

LRESULT CALLBACK TestWindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case kPing:
      record.procedureThread = GetCurrentThreadId();
      return static_cast<LRESULT>(wParam * 2);
    case kDestroyYourself:
      return DestroyWindow(window);
    case WM_DESTROY:
      ++record.destroyed;
      PostQuitMessage(0);
      return 0;
    default:
      return DefWindowProcA(window, message, wParam, lParam);
  }
}

TEST(WindowTest, SentMessagesRunOnTheWindowsThread) {
  record.procedureThread = 0;
  record.destroyed = 0;
  Event ready;
  std::atomic<HWND> created{nullptr};
  std::atomic<int> loopResult{-2};
  Thread owner([&] {
    HWND window = CreateWindowExA(0, "STATIC", "Torva_Test_Window", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT,
                                  CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
    if (window != nullptr) {
      staticProcedure = reinterpret_cast<WNDPROC>(
          SetWindowLongPtrA(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&TestWindowProcedure)));
      ShowWindow(window, SW_HIDE);
      UpdateWindow(window);
    }
    created = window;
    ready.Set();
    MSG message;
    BOOL fetched;
    while ((fetched = GetMessageA(&message, nullptr, 0, 0)) > 0) DispatchMessageA(&message);
    loopResult = fetched;
  });
  ASSERT_TRUE(ready.Wait());
  HWND window = created.load();
  ASSERT_NE(window, nullptr);
  EXPECT_NE(staticProcedure, nullptr) << "the replaced procedure is the static control's";
  EXPECT_EQ(FindWindowA("static", "Torva_Test_Window"), window);

  EXPECT_EQ(SendMessageA(window, kPing, 21, 0), 42);
  EXPECT_EQ(record.procedureThread.load(), owner.Id());
  // Only the owner may destroy it.
  EXPECT_FALSE(DestroyWindow(window));

  // Destroying sends WM_DESTROY, whose PostQuitMessage ends the loop.
  EXPECT_TRUE(SendMessageA(window, kDestroyYourself, 0, 0));
  EXPECT_EQ(record.destroyed.load(), 1);
  EXPECT_EQ(FindWindowA("static", "Torva_Test_Window"), nullptr);
  EXPECT_EQ(SendMessageA(window, kPing, 1, 0), 0) << "no window, no procedure";
}

TEST(WindowTest, SendingToAWindowOfTheSameThreadIsAPlainCall) {
  record.procedureThread = 0;
  HWND window = CreateWindowExA(0, "STATIC", "Torva_Same_Thread", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT,
                                CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
  ASSERT_NE(window, nullptr);
  ASSERT_NE(SetWindowLongPtrA(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&TestWindowProcedure)), 0);
  EXPECT_EQ(SendMessageA(window, kPing, 4, 0), 8);
  EXPECT_EQ(record.procedureThread.load(), GetCurrentThreadId());
  EXPECT_TRUE(DestroyWindow(window));
  DrainQueue();  // the quit message of WM_DESTROY
}

}  // namespace
