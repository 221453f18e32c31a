// SetTimer and KillTimer. A timer belongs to the queue of the thread that
// set it (a window timer to its window's thread, which must be that thread);
// GetMessageA and PeekMessageA make a WM_TIMER of it when it is due and no
// posted message comes first.
#include <algorithm>
#include <atomic>
#include <chrono>

#include "faults.h"
#include "kernel/waits.h"
#include "user/message_queue.h"
#include "user/window_table.h"

namespace winsim {
namespace {

constexpr UINT kMinimumElapse = 0x0000000A;  // USER_TIMER_MINIMUM
constexpr UINT kMaximumElapse = 0x7FFFFFFF;  // USER_TIMER_MAXIMUM

UINT_PTR NewThreadTimerId() {
  static std::atomic<UINT_PTR> next{0x7F01};
  return next.fetch_add(1);
}

// Finds the timer (window, id) in the queue. Wait lock held.
std::vector<Timer>::iterator FindTimer(MessageQueue &queue, HWND window, UINT_PTR id) {
  return std::find_if(queue.timers.begin(), queue.timers.end(),
                      [&](const Timer &timer) { return timer.window == window && timer.id == id; });
}

// The window must exist and belong to the calling thread.
bool OwnWindow(HWND window) {
  std::shared_ptr<Window> found = LookupWindow(window);
  if (!found) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return false;
  }
  if (found->threadId != CurrentQueue().threadId) {
    SetLastError(ERROR_ACCESS_DENIED);
    return false;
  }
  return true;
}

}  // namespace

void RemoveTimersOfWindow(MessageQueue &queue, HWND window) {
  WaitLock lock;
  queue.timers.erase(std::remove_if(queue.timers.begin(), queue.timers.end(),
                                    [&](const Timer &timer) { return timer.window == window; }),
                     queue.timers.end());
}

// ERROR_NO_SYSTEM_RESOURCES: what SetTimer gives when no timer is left.
constexpr DWORD kNoSystemResources = 1450;

}  // namespace winsim

extern "C" UINT_PTR WINAPI SetTimer(HWND window, UINT_PTR id, UINT elapse, TIMERPROC timerProc) {
  if (winsim::ShouldFail("SetTimer")) {  // the system is out of timers
    SetLastError(winsim::kNoSystemResources);
    return 0;
  }
  if (window != nullptr && !winsim::OwnWindow(window)) return 0;
  winsim::MessageQueue &queue = winsim::CurrentQueue();
  const UINT clamped = std::min(std::max(elapse, winsim::kMinimumElapse), winsim::kMaximumElapse);
  const auto due = std::chrono::steady_clock::now() + std::chrono::milliseconds(clamped);

  winsim::WaitLock lock;
  // An existing timer of the same window and id is replaced and starts over;
  // without a window only an id this thread already has is reused.
  auto existing = winsim::FindTimer(queue, window, id);
  if (existing != queue.timers.end()) {
    existing->elapse = clamped;
    existing->procedure = timerProc;
    existing->due = due;
    return window == nullptr ? id : (id != 0 ? id : 1);
  }
  const UINT_PTR timerId = window == nullptr ? winsim::NewThreadTimerId() : id;
  queue.timers.push_back(winsim::Timer{window, timerId, clamped, timerProc, due});
  return window == nullptr ? timerId : (id != 0 ? id : 1);
}

extern "C" BOOL WINAPI KillTimer(HWND window, UINT_PTR id) {
  std::shared_ptr<winsim::MessageQueue> queue;
  if (window == nullptr) {
    queue = winsim::CurrentQueueIfAny();
  } else if (std::shared_ptr<winsim::Window> found = winsim::LookupWindow(window)) {
    queue = winsim::FindQueue(found->threadId);
  }
  if (queue) {
    winsim::WaitLock lock;
    auto timer = winsim::FindTimer(*queue, window, id);
    if (timer != queue->timers.end()) {
      // WM_TIMER messages are made when fetched, so none of this timer's is
      // left behind.
      queue->timers.erase(timer);
      return TRUE;
    }
  }
  SetLastError(window == nullptr ? ERROR_INVALID_PARAMETER : ERROR_INVALID_WINDOW_HANDLE);
  return FALSE;
}
