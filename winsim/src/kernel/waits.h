// The wait machinery shared by every waitable object of winsim.
//
// One process-wide lock guards the signal state of all waitable objects, and
// one condition variable wakes every waiting thread whenever any of that
// state changes. A waiter re-evaluates its whole handle list after each wake,
// which gives WaitForMultipleObjects its Windows semantics (lowest signalled
// index wins, only that object is consumed) without per-object wait queues.
//
// Other areas of winsim make their own waitable objects by deriving from
// WaitableObject and changing their state under WaitLock, then calling
// WakeWaiters. Blocking calls of their own (message retrieval) wait with
// WaitUntil and, in the exported function, call LeaveIfTerminated once no
// local with a destructor is alive any more.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "handles.h"

namespace winsim {

// A kernel object that WaitForSingleObject and WaitForMultipleObjects accept.
// IsSignaled and Acquire are only called with the wait lock held.
class WaitableObject : public Object {
 public:
  bool IsWaitable() const override { return true; }
};

// The lock under which every waitable object's signal state is read and
// changed.
std::mutex &WaitMutex();

// Holds the wait lock for a scope.
class WaitLock {
 public:
  WaitLock() : lock_(WaitMutex()) {}
  std::unique_lock<std::mutex> &Lock() { return lock_; }

 private:
  std::unique_lock<std::mutex> lock_;
};

// Wakes every waiting thread so that each re-checks its objects. Call after
// a signal state change, with or without the wait lock held.
void WakeWaiters();

// The condition variable WakeWaiters notifies; used by WaitUntil.
std::condition_variable &WaitCondition();

// True when the calling thread was ended by TerminateThread and must leave
// at its next platform call. Cheap; needs no lock.
bool CurrentThreadTerminated();

// Makes a terminated calling thread leave at once, without returning into
// its code; does nothing for a thread that may run on. Exported functions
// call it only where no local with a destructor is alive, since leaving
// skips the destructors of every frame of the thread, as ExitThread does.
void LeaveIfTerminated();

// Blocks, with the wait lock held through `lock`, until `ready()` returns true
// (true), the timeout passes or the calling thread was terminated (false).
// `milliseconds` is INFINITE or a count; 0 only tests `ready()`. `ready` is
// evaluated with the lock held, after every wake.
template <class Ready>
bool WaitUntil(std::unique_lock<std::mutex> &lock, DWORD milliseconds, Ready ready) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(milliseconds);
  for (;;) {
    if (CurrentThreadTerminated()) return false;
    if (ready()) return true;
    if (milliseconds == 0) return false;
    if (milliseconds == INFINITE) {
      WaitCondition().wait(lock);
    } else if (WaitCondition().wait_until(lock, deadline) == std::cv_status::timeout) {
      if (CurrentThreadTerminated()) return false;
      return ready();
    }
  }
}

}  // namespace winsim
