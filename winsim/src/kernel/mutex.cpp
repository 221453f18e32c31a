#include "kernel/mutex.h"

#include <sched.h>

#include <algorithm>

#include "faults.h"
#include "kernel/named_objects.h"
#include "kernel/thread_state.h"

namespace winsim {

bool Mutex::IsSignaled(DWORD threadId) const { return owner_ == 0 || owner_ == threadId; }

bool Mutex::Acquire(DWORD threadId) {
  if (owner_ == threadId) {
    ++recursion_;
    return false;
  }
  owner_ = threadId;
  recursion_ = 1;
  // Acquire runs on the acquiring thread, whose record lists what it owns.
  CurrentThread().ownedMutexes.push_back(OwnedMutex{this, weak_from_this()});
  const bool wasAbandoned = abandoned_;
  abandoned_ = false;
  return wasAbandoned;
}

void Mutex::TakeInitialOwnership() {
  WaitLock lock;
  Acquire(CurrentThread().id);
}

bool Mutex::Release() {
  ThreadState &thread = CurrentThread();
  bool wokeWaiters = false;
  bool noneOwned = false;
  {
    Wakeups wakeups;
    WaitLock lock;
    if (owner_ != thread.id) return false;
    if (--recursion_ > 0) return true;
    owner_ = 0;
    std::vector<OwnedMutex> &owned = thread.ownedMutexes;
    owned.erase(
        std::remove_if(owned.begin(), owned.end(),
                       [this](const OwnedMutex &entry) { return entry.mutex == this || entry.reference.expired(); }),
        owned.end());
    Waiters().WakeAll(wakeups);
    wokeWaiters = !wakeups.Empty();
    noneOwned = owned.empty();
  }
  // The waiters of the semaphores released while the mutex was held.
  if (noneOwned) thread.deferredWakeups.Flush();
  // A waiter often yields to the owner on the owner's own processor (see
  // the wait functions); handing the processor back lets it run now rather
  // than after whatever this thread does next.
  if (wokeWaiters) sched_yield();
  return true;
}

void Mutex::Abandon(DWORD threadId) {
  if (owner_ != threadId) return;
  owner_ = 0;
  recursion_ = 0;
  abandoned_ = true;
  Waiters().WakeAllNow();
}

}  // namespace winsim

using winsim::Mutex;

extern "C" HANDLE WINAPI CreateMutexA(LPSECURITY_ATTRIBUTES, BOOL initialOwner, LPCSTR name) {
  if (winsim::ShouldFail("CreateMutexA")) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  // The creator owns only a mutex it made: opening an existing name ignores
  // initialOwner.
  return winsim::CreateKernelObject<Mutex>(name, [=] {
    auto mutex = std::make_shared<Mutex>();
    if (initialOwner) mutex->TakeInitialOwnership();
    return mutex;
  });
}

extern "C" HANDLE WINAPI OpenMutexA(DWORD, BOOL, LPCSTR name) {
  if (winsim::ShouldFail("OpenMutexA")) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return nullptr;
  }
  return winsim::OpenKernelObject<Mutex>(name);
}

extern "C" BOOL WINAPI ReleaseMutex(HANDLE mutex) {
  if (winsim::ShouldFail("ReleaseMutex")) {
    SetLastError(ERROR_NOT_OWNER);
    return FALSE;
  }
  std::shared_ptr<Mutex> target = winsim::LookupHandleAs<Mutex>(mutex);
  if (!target) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (!target->Release()) {
    SetLastError(ERROR_NOT_OWNER);
    return FALSE;
  }
  return TRUE;
}
