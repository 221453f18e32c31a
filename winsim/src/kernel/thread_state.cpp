#include "kernel/thread_state.h"

#include <mutex>

#include "kernel/mutex.h"
#include "kernel/waits.h"
#include "observer_list.h"

namespace winsim {
namespace {

ObserverList<ThreadEndObserver> &Observers() {
  static auto *observers = new ObserverList<ThreadEndObserver>;  // outlives every static destructor
  return *observers;
}

// The calling thread's record. Its destructor runs when the thread ends, for
// every thread: a thread winsim did not start runs the thread-end observers
// and abandons its mutexes here (for a CreateThread thread that reached the
// end of its trampoline, the observers already ran).
class ThreadBinding {
 public:
  ~ThreadBinding() {
    if (!state_) return;
    RunThreadEndObservers(*state_);
    WaitLock lock;
    AbandonOwnedMutexes(*state_);  // wakes the mutexes' waiters
    state_->deferredWakeups.Flush();
  }
  ThreadState &Get() {
    if (!state_) state_ = std::make_shared<ThreadState>(NewThreadId(), false);
    return *state_;
  }
  void Bind(std::shared_ptr<ThreadState> state) { state_ = std::move(state); }

 private:
  std::shared_ptr<ThreadState> state_;
};

thread_local ThreadBinding currentThread;

}  // namespace

DWORD NewThreadId() {
  // Windows thread ids are non-zero multiples of four.
  static std::atomic<DWORD> next{0x100};
  return next.fetch_add(4);
}

ThreadState &CurrentThread() { return currentThread.Get(); }

void BindCurrentThread(std::shared_ptr<ThreadState> state) { currentThread.Bind(std::move(state)); }

void FlushDeferredWakeups() { CurrentThread().deferredWakeups.Flush(); }

void AbandonOwnedMutexes(ThreadState &thread) {
  for (const OwnedMutex &owned : thread.ownedMutexes) {
    if (std::shared_ptr<Mutex> mutex = owned.reference.lock()) mutex->Abandon(thread.id);
  }
  thread.ownedMutexes.clear();
}

bool AddThreadEndObserver(ThreadEndObserver observer) {
  Observers().Add(observer);
  return true;
}

void RunThreadEndObservers(ThreadState &thread) {
  if (thread.endObserved) return;
  thread.endObserved = true;
  Observers().CallAll();
}

bool CurrentThreadTerminated() { return CurrentThread().terminated.load(std::memory_order_acquire); }

}  // namespace winsim
