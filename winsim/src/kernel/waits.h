// The wait machinery shared by every waitable object of winsim.
//
// One process-wide lock guards the signal state of all waitable objects (and
// the state the user area waits on). A thread blocked in WaitForSingleObject
// or WaitForMultipleObjects sleeps on its own condition variable, listed
// with each object it waits for (waiter_list.h); a change of an object's
// signal state wakes the threads listed with that object, and each
// re-evaluates its whole handle list, which gives WaitForMultipleObjects its
// Windows semantics (lowest signalled index wins, only that object is
// consumed). Sleep also sleeps on the thread's own condition variable, which
// TerminateThread notifies.
//
// Waitable objects derive from WaitableObject, change their state under
// WaitLock and hand their Waiters() to a Wakeups declared before the lock,
// which wakes them once the lock is released. Blocking
// calls of the user area (message retrieval, cross-thread calls) wait on the
// one shared condition variable with WaitUntil, which WakeWaiters notifies,
// and in the exported function call LeaveIfTerminated once no local with a
// destructor is alive any more.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "handles.h"
#include "kernel/waiter_list.h"

namespace winsim {

// A kernel object that WaitForSingleObject and WaitForMultipleObjects accept.
// IsSignaled and Acquire are only called with the wait lock held.
// The wait functions take every object whose IsWaitable is true for one.
class WaitableObject : public Object {
 public:
  bool IsWaitable() const final { return true; }
  // The threads blocked on the object. Wait lock held.
  virtual WaiterList &Waiters() { return waiters_; }
  // True when another thread holds the object and is expected to give it
  // up within moments (a mutex's owner). Wait lock held.
  virtual bool HeldBriefly(DWORD /*threadId*/) const { return false; }

 private:
  WaiterList waiters_;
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

// Wakes every thread waiting in WaitUntil so that each re-checks what it
// waits for. Call after a change of the state those waits look at, with or
// without the wait lock held.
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

// A semaphore released by a thread that owns a mutex wakes its waiters only
// when that thread releases its last mutex, is about to wait (any wait
// function, whatever its timeout, Sleep, the user area's waits) or ends.
// On Windows a thread readied by the release runs on another, idle
// processor while the releasing thread goes on and lets its mutex go, as
// the queue's producers do right after announcing an entry; on Linux the
// woken thread often takes over the releasing thread's own processor,
// finds the mutex still held and has to hand the processor back and forth
// twice before it gets it. The semaphore's count changes at once; only the
// moment the sleeping waiters learn of it moves. Wakes the calling thread's
// deferred waiters now; with or without the wait lock held.
void FlushDeferredWakeups();

// Blocks on `wake`, with the wait lock held through `lock`, until `ready()`
// returns true (true), the timeout passes or the calling thread was
// terminated (false). `milliseconds` is INFINITE or a count; 0 only tests
// `ready()`. `ready` is evaluated with the lock held, after every wake.
template <class Ready>
bool WaitUntilOn(std::condition_variable &wake, std::unique_lock<std::mutex> &lock, DWORD milliseconds, Ready ready) {
  using Clock = std::chrono::steady_clock;
  FlushDeferredWakeups();
  if (CurrentThreadTerminated()) return false;
  if (ready()) return true;
  if (milliseconds == 0) return false;
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(milliseconds);
  for (;;) {
    if (milliseconds == INFINITE) {
      wake.wait(lock);
    } else if (wake.wait_until(lock, deadline) == std::cv_status::timeout) {
      if (CurrentThreadTerminated()) return false;
      return ready();
    }
    if (CurrentThreadTerminated()) return false;
    if (ready()) return true;
  }
}

// WaitUntilOn the shared condition variable that WakeWaiters notifies.
template <class Ready>
bool WaitUntil(std::unique_lock<std::mutex> &lock, DWORD milliseconds, Ready ready) {
  return WaitUntilOn(WaitCondition(), lock, milliseconds, ready);
}

}  // namespace winsim
