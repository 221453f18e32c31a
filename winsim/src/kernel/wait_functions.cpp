// WaitForSingleObject and WaitForMultipleObjects over the waitable objects of
// the handle table.
#include <sched.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <memory>
#include <new>
#include <type_traits>

#include "faults.h"
#include "kernel/thread_state.h"
#include "kernel/waits.h"

namespace winsim {
namespace {

// The objects of one wait, held for its length; on the stack, so that a wait
// allocates nothing, and built only as far as the wait has objects (most
// waits have one or two of the 64 places).
class WaitList {
 public:
  WaitList() = default;
  ~WaitList() {
    for (DWORD index = 0; index < count; ++index) Held(index).~shared_ptr();
  }
  WaitList(const WaitList &) = delete;
  WaitList &operator=(const WaitList &) = delete;

  void Add(std::shared_ptr<Object> object) {
    new (&held_[count]) std::shared_ptr<Object>(std::move(object));
    ++count;
  }
  Object *Get(DWORD index) const { return Held(index).get(); }
  WaitableObject &At(DWORD index) const {
    // IsWaitable is true for WaitableObject alone (it is final there).
    return static_cast<WaitableObject &>(*Held(index));
  }

  DWORD count = 0;
  std::array<WaitBlock, MAXIMUM_WAIT_OBJECTS> blocks;

 private:
  using Holder = std::shared_ptr<Object>;
  Holder &Held(DWORD index) const { return *std::launder(reinterpret_cast<Holder *>(&held_[index])); }

  mutable std::array<std::aligned_storage_t<sizeof(Holder), alignof(Holder)>, MAXIMUM_WAIT_OBJECTS> held_;
};

// Wait-any: the lowest signalled index wins and only that object is
// acquired. Wait lock held.
bool TryAcquireAny(const WaitList &list, DWORD threadId, DWORD *result) {
  for (DWORD index = 0; index < list.count; ++index) {
    if (!list.Get(index)->IsSignaled(threadId)) continue;
    const bool abandoned = list.Get(index)->Acquire(threadId);
    *result = (abandoned ? WAIT_ABANDONED_0 : WAIT_OBJECT_0) + index;
    return true;
  }
  return false;
}

// Wait-all: nothing is acquired until every object is signalled at once;
// then all are, and an abandoned mutex among them is reported by the lowest
// such index. Wait lock held.
bool TryAcquireAll(const WaitList &list, DWORD threadId, DWORD *result) {
  for (DWORD index = 0; index < list.count; ++index) {
    if (!list.Get(index)->IsSignaled(threadId)) return false;
  }
  *result = WAIT_OBJECT_0;
  bool abandonedSeen = false;
  for (DWORD index = 0; index < list.count; ++index) {
    if (list.Get(index)->Acquire(threadId) && !abandonedSeen) {
      abandonedSeen = true;
      *result = WAIT_ABANDONED_0 + index;
    }
  }
  return true;
}

// True when one object appears twice in the list.
bool HasDuplicate(const WaitList &list) {
  std::array<const Object *, MAXIMUM_WAIT_OBJECTS> sorted;
  for (DWORD index = 0; index < list.count; ++index) sorted[index] = list.Get(index);
  std::sort(sorted.begin(), sorted.begin() + list.count);
  return std::adjacent_find(sorted.begin(), sorted.begin() + list.count) != sorted.begin() + list.count;
}

// True when one of the objects is a mutex that another thread holds.
bool HeldBrieflyByAnother(const WaitList &list, DWORD threadId) {
  for (DWORD index = 0; index < list.count; ++index) {
    if (list.At(index).HeldBriefly(threadId)) return true;
  }
  return false;
}

// A mutex is held for a few stores and a copy, and its owner is often the
// very thread whose wake-up of this one (a semaphore released before the
// mutex, as the queue's producers do) has just pushed it off this
// processor. Before sleeping, the waiter therefore gives its processor away
// for a few microseconds, re-checking in between, so that the owner can
// finish (and, seeing a waiter, yield back: Mutex::Release) and the wait be
// satisfied without a sleep and a wake-up. True when `acquired` was
// satisfied meanwhile. Wait lock held on entry and on return.
constexpr auto kYieldToOwnerFor = std::chrono::microseconds(20);

template <class Acquired>
bool YieldedToOwner(std::unique_lock<std::mutex> &lock, Acquired acquired) {
  const auto until = std::chrono::steady_clock::now() + kYieldToOwnerFor;
  do {
    lock.unlock();
    sched_yield();
    lock.lock();
    if (CurrentThreadTerminated()) return false;
    if (acquired()) return true;
  } while (std::chrono::steady_clock::now() < until);
  return false;
}

DWORD WaitFailed(DWORD error) {
  SetLastError(error);
  return WAIT_FAILED;
}

// Lists the calling thread with every object of the wait for as long as it
// blocks. Wait lock held for its whole life.
class Enlisted {
 public:
  Enlisted(WaitList &list, const WakeSignal &wake) : list_(list) {
    for (DWORD index = 0; index < list_.count; ++index) {
      list_.blocks[index].wake = &wake;
      list_.At(index).Waiters().Add(list_.blocks[index]);
    }
  }
  ~Enlisted() {
    for (DWORD index = 0; index < list_.count; ++index) list_.At(index).Waiters().Remove(list_.blocks[index]);
  }
  Enlisted(const Enlisted &) = delete;
  Enlisted &operator=(const Enlisted &) = delete;

 private:
  WaitList &list_;
};

// The whole wait; returns early (WAIT_FAILED) when the calling thread was
// terminated, which the exported function then acts on.
DWORD WaitForHandles(DWORD count, const HANDLE *handles, bool waitAll, DWORD milliseconds) {
  if (count == 0 || count > MAXIMUM_WAIT_OBJECTS || handles == nullptr) return WaitFailed(ERROR_INVALID_PARAMETER);
  WaitList list;
  for (DWORD index = 0; index < count; ++index) {
    std::shared_ptr<Object> object = LookupHandle(handles[index]);
    if (!object || !object->IsWaitable()) return WaitFailed(ERROR_INVALID_HANDLE);
    list.Add(std::move(object));
  }
  // One object may not appear twice in a wait-all.
  if (waitAll && HasDuplicate(list)) return WaitFailed(ERROR_INVALID_PARAMETER);

  ThreadState &self = CurrentThread();
  self.deferredWakeups.Flush();  // also before a wait that does not block
  DWORD result = WAIT_TIMEOUT;
  const auto acquired = [&] {
    return waitAll ? TryAcquireAll(list, self.id, &result) : TryAcquireAny(list, self.id, &result);
  };
  bool satisfied = false;
  {
    WaitLock lock;  // released before `list` goes
    if (CurrentThreadTerminated()) return WAIT_FAILED;
    satisfied = acquired();
    if (!satisfied && milliseconds != 0) {
      // Only a wait that does not succeed at once is listed; listed already
      // while it yields, so that a releasing owner knows to yield back.
      const Enlisted enlisted(list, self.wake);
      if (HeldBrieflyByAnother(list, self.id)) satisfied = YieldedToOwner(lock.Lock(), acquired);
      if (!satisfied) satisfied = WaitUntilOn(*self.wake, lock.Lock(), milliseconds, acquired);
    }
  }
  if (satisfied) return result;
  if (CurrentThreadTerminated()) return WAIT_FAILED;
  return WAIT_TIMEOUT;
}

}  // namespace
}  // namespace winsim

extern "C" DWORD WINAPI WaitForSingleObject(HANDLE object, DWORD milliseconds) {
  winsim::LeaveIfTerminated();
  if (winsim::ShouldFail("WaitForSingleObject")) {
    SetLastError(ERROR_INVALID_HANDLE);
    return WAIT_FAILED;
  }
  const DWORD result = winsim::WaitForHandles(1, &object, false, milliseconds);
  winsim::LeaveIfTerminated();
  return result;
}

extern "C" DWORD WINAPI WaitForMultipleObjects(DWORD count, const HANDLE *objects, BOOL waitAll, DWORD milliseconds) {
  winsim::LeaveIfTerminated();
  if (winsim::ShouldFail("WaitForMultipleObjects")) {
    SetLastError(ERROR_INVALID_HANDLE);
    return WAIT_FAILED;
  }
  const DWORD result = winsim::WaitForHandles(count, objects, waitAll != FALSE, milliseconds);
  winsim::LeaveIfTerminated();
  return result;
}
