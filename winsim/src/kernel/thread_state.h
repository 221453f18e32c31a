// What winsim knows about one thread of the process: its id, whether it has
// ended (and with which exit code), whether TerminateThread ended it while
// its code still runs, and the mutexes it owns, which it abandons when it
// ends. Every thread that calls into winsim has one, whether CreateThread
// started it or not (the main thread, std::thread workers).
#pragma once

#include <pthread.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "kernel/waiter_list.h"
#include "winsim/windows.h"

namespace winsim {

class Mutex;

// A mutex the thread owns: its address, to find it again on release without
// touching the reference count, and a weak reference, to abandon it at the
// thread's end if it still lives.
struct OwnedMutex {
  const Mutex *mutex;
  std::weak_ptr<Mutex> reference;
};

struct ThreadState {
  // Room for the mutexes a thread usually holds at once is made here, on the
  // creating thread, so that a new thread's first mutex wait does not pay
  // for the first allocation of its life.
  ThreadState(DWORD threadId, bool startedByWinsim) : id(threadId), startedByCreateThread(startedByWinsim) {
    ownedMutexes.reserve(kUsualOwnedMutexes);
  }
  static constexpr std::size_t kUsualOwnedMutexes = 4;

  const DWORD id;
  const bool startedByCreateThread;
  // Set by TerminateThread; a thread running its own code stops at once, one
  // inside a platform call leaves at that call's next wait.
  std::atomic<bool> terminated{false};
  // The running pthread of a CreateThread thread, for TerminateThread's
  // stop signal; `alive` from its start until it is about to end, both
  // guarded by `stopLock`.
  std::mutex stopLock;
  bool alive = false;
  pthread_t pthread{};
  // Set once the thread-end observers ran. Only the thread itself reads or
  // writes it.
  bool endObserved = false;

  // Guarded by the wait lock.
  bool ended = false;
  DWORD exitCode = STILL_ACTIVE;
  std::vector<OwnedMutex> ownedMutexes;
  // The threads waiting on the thread's handle for its end.
  WaiterList endWaiters;
  // The waiters of semaphores the thread released while it owned a mutex,
  // not yet woken (see FlushDeferredWakeups). Only the thread itself
  // touches it.
  Wakeups deferredWakeups;

  // What the thread sleeps on in the wait functions and in Sleep: notified
  // by the objects it waits for and by TerminateThread.
  const WakeSignal wake = std::make_shared<std::condition_variable>();
};

// A fresh thread id, never given out before in this process.
DWORD NewThreadId();

// The calling thread's record, created on first use for threads that winsim
// did not start.
ThreadState &CurrentThread();

// Binds a record made by CreateThread to the calling (new) thread.
void BindCurrentThread(std::shared_ptr<ThreadState> state);

// Abandons every mutex the thread still owns. Wait lock held.
void AbandonOwnedMutexes(ThreadState &thread);

// Work other areas of winsim do when a thread ends (the user area takes down
// the thread's message queue, hooks and windows). Observers run on the ending
// thread itself, outside every winsim lock, before its handle is signalled,
// so that a wait on the handle returns only after they are done. Meant for
// static registrars:
//   static const bool registered = AddThreadEndObserver(&EndQueueOfEndingThread);
using ThreadEndObserver = void (*)();
bool AddThreadEndObserver(ThreadEndObserver observer);

// Runs every observer for the calling thread, whose record `thread` is; only
// the first call per thread does anything. Call with no winsim lock held and
// from a frame that stays on the stack (never from one that ExitThread skips).
void RunThreadEndObservers(ThreadState &thread);

}  // namespace winsim
