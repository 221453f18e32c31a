// GetMessageA and PeekMessageA. Each call first runs the cross-thread calls
// waiting for the thread (sent messages, low-level hook calls), then looks,
// in Windows' order, for a posted message that passes the filter, the quit
// flag (which passes any filter) and a timer that is due; GetMessageA waits
// until one of them is there.
#include <algorithm>
#include <chrono>

#include "faults.h"
#include "kernel/waits.h"
#include "user/cross_thread_call.h"
#include "user/message_queue.h"
#include "user/window_table.h"

namespace winsim {
namespace {

using Clock = std::chrono::steady_clock;

// Which messages a retrieval takes: the window filter (null: every message
// of the thread; -1: thread messages only; else that window's) and the
// message range (0, 0: all).
struct Filter {
  HWND window;
  UINT first;
  UINT last;

  bool Passes(HWND messageWindow, UINT message) const {
    if (window == reinterpret_cast<HWND>(-1)) {
      if (messageWindow != nullptr) return false;
    } else if (window != nullptr && messageWindow != window) {
      return false;
    }
    if (first == 0 && last == 0) return true;
    return message >= first && message <= last;
  }
};

enum class Found { Message, Quit, Nothing };

// One look at the queue, wait lock held. With `remove` the message leaves the
// queue (a due timer is rearmed, the quit flag is cleared).
Found Look(MessageQueue &queue, const Filter &filter, bool remove, MSG *message) {
  for (auto posted = queue.posted.begin(); posted != queue.posted.end(); ++posted) {
    if (!filter.Passes(posted->hwnd, posted->message)) continue;
    *message = *posted;
    if (remove) queue.posted.erase(posted);
    return Found::Message;
  }
  if (queue.quitPending) {
    *message = MSG{};
    message->message = WM_QUIT;
    message->wParam = static_cast<WPARAM>(queue.quitCode);
    message->time = MessageTime();
    if (remove) queue.quitPending = false;
    return Found::Quit;
  }
  const Clock::time_point now = Clock::now();
  for (Timer &timer : queue.timers) {
    if (timer.due > now || !filter.Passes(timer.window, WM_TIMER)) continue;
    *message = MSG{};
    message->hwnd = timer.window;
    message->message = WM_TIMER;
    message->wParam = timer.id;
    message->lParam = reinterpret_cast<LPARAM>(timer.procedure);
    message->time = MessageTime();
    // Expirations that were not fetched in time merge into one message.
    if (remove) timer.due = now + std::chrono::milliseconds(timer.elapse);
    return Found::Message;
  }
  return Found::Nothing;
}

// Milliseconds until the queue's earliest timer is due (INFINITE without
// timers). Wait lock held.
DWORD UntilNextTimer(const MessageQueue &queue) {
  if (queue.timers.empty()) return INFINITE;
  Clock::time_point earliest = queue.timers.front().due;
  for (const Timer &timer : queue.timers) earliest = std::min(earliest, timer.due);
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(earliest - Clock::now()).count();
  return left > 0 ? static_cast<DWORD>(left) + 1 : 0;
}

bool ValidFilterWindow(HWND window) {
  if (window == nullptr || window == reinterpret_cast<HWND>(-1)) return true;
  std::shared_ptr<Window> found = LookupWindow(window);
  return found && found->threadId == CurrentQueue().threadId;
}

// The whole retrieval. Returns early with Nothing when the calling thread
// was terminated; the exported function then acts on it.
Found Retrieve(MSG *message, const Filter &filter, bool remove, bool wait) {
  MessageQueue &queue = CurrentQueue();
  for (;;) {
    RunIncomingCalls(queue);
    WaitLock lock;
    const Found found = Look(queue, filter, remove, message);
    if (found != Found::Nothing || !wait) return found;
    if (!queue.incoming.empty()) continue;
    WaitUntil(lock.Lock(), UntilNextTimer(queue), [&] {
      if (!queue.incoming.empty() || queue.quitPending) return true;
      return std::any_of(queue.posted.begin(), queue.posted.end(),
                         [&](const MSG &posted) { return filter.Passes(posted.hwnd, posted.message); });
    });
    if (CurrentThreadTerminated()) return Found::Nothing;
  }
}

}  // namespace
}  // namespace winsim

extern "C" BOOL WINAPI GetMessageA(LPMSG message, HWND window, UINT filterMin, UINT filterMax) {
  winsim::LeaveIfTerminated();
  if (message == nullptr) {
    SetLastError(ERROR_NOACCESS);
    return -1;
  }
  if (!winsim::ValidFilterWindow(window) || winsim::ShouldFail("GetMessageA")) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return -1;
  }
  winsim::Retrieve(message, winsim::Filter{window, filterMin, filterMax}, true, true);
  winsim::LeaveIfTerminated();
  // WM_QUIT ends the loop also when someone posted it as a message.
  return message->message == WM_QUIT ? FALSE : TRUE;
}

extern "C" BOOL WINAPI PeekMessageA(LPMSG message, HWND window, UINT filterMin, UINT filterMax, UINT remove) {
  winsim::LeaveIfTerminated();
  if (message == nullptr) {
    SetLastError(ERROR_NOACCESS);
    return FALSE;
  }
  if (!winsim::ValidFilterWindow(window)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  const bool removing = (remove & PM_REMOVE) != 0;
  const winsim::Found found = winsim::Retrieve(message, winsim::Filter{window, filterMin, filterMax}, removing, false);
  winsim::LeaveIfTerminated();
  return found == winsim::Found::Nothing ? FALSE : TRUE;
}
