// Semaphore objects: signalled while the count is above zero; each satisfied
// wait takes one from the count; ReleaseSemaphore adds to it up to the
// maximum and refuses, changing nothing, a release that would pass it.
#include "faults.h"
#include "kernel/named_objects.h"
#include "kernel/thread_state.h"
#include "kernel/waits.h"

namespace winsim {
namespace {

class Semaphore : public WaitableObject {
 public:
  Semaphore(LONG initialCount, LONG maximumCount) : count_(initialCount), maximum_(maximumCount) {}

  bool IsSignaled(DWORD) const override { return count_ > 0; }
  bool Acquire(DWORD) override {
    --count_;
    return false;
  }

  // False, with nothing changed, when the count would pass the maximum.
  bool Release(LONG releaseCount, LONG *previousCount) {
    Wakeups wakeups;
    WaitLock lock;
    if (releaseCount > maximum_ - count_) return false;
    *previousCount = count_;
    count_ += releaseCount;
    // A mutex owner's release wakes the waiters once it lets its mutexes go
    // (FlushDeferredWakeups).
    ThreadState &self = CurrentThread();
    Waiters().WakeAll(self.ownedMutexes.empty() ? wakeups : self.deferredWakeups);
    return true;
  }

 private:
  LONG count_;  // guarded by the wait lock
  const LONG maximum_;
};

}  // namespace
}  // namespace winsim

using winsim::Semaphore;

extern "C" HANDLE WINAPI CreateSemaphoreA(LPSECURITY_ATTRIBUTES, LONG initialCount, LONG maximumCount, LPCSTR name) {
  if (winsim::ShouldFail("CreateSemaphoreA")) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  if (maximumCount <= 0 || initialCount < 0 || initialCount > maximumCount) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return winsim::CreateKernelObject<Semaphore>(name,
                                               [=] { return std::make_shared<Semaphore>(initialCount, maximumCount); });
}

extern "C" HANDLE WINAPI OpenSemaphoreA(DWORD, BOOL, LPCSTR name) {
  if (winsim::ShouldFail("OpenSemaphoreA")) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return nullptr;
  }
  return winsim::OpenKernelObject<Semaphore>(name);
}

extern "C" BOOL WINAPI ReleaseSemaphore(HANDLE semaphore, LONG releaseCount, LPLONG previousCount) {
  if (winsim::ShouldFail("ReleaseSemaphore")) {  // as at the maximum count: nothing changes
    SetLastError(ERROR_TOO_MANY_POSTS);
    return FALSE;
  }
  std::shared_ptr<Semaphore> target = winsim::LookupHandleAs<Semaphore>(semaphore);
  if (!target) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (releaseCount <= 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  LONG previous = 0;
  if (!target->Release(releaseCount, &previous)) {
    SetLastError(ERROR_TOO_MANY_POSTS);
    return FALSE;
  }
  if (previousCount != nullptr) *previousCount = previous;
  return TRUE;
}
