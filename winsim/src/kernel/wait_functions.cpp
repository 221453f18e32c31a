// WaitForSingleObject and WaitForMultipleObjects over the waitable objects of
// the handle table.
#include <algorithm>
#include <memory>
#include <vector>

#include "faults.h"
#include "kernel/thread_state.h"
#include "kernel/waits.h"

namespace winsim {
namespace {

using ObjectList = std::vector<std::shared_ptr<Object>>;

// Wait-any: the lowest signalled index wins and only that object is
// acquired. Wait lock held.
bool TryAcquireAny(const ObjectList &objects, DWORD threadId, DWORD *result) {
  for (size_t index = 0; index < objects.size(); ++index) {
    if (!objects[index]->IsSignaled(threadId)) continue;
    const bool abandoned = objects[index]->Acquire(threadId);
    *result = (abandoned ? WAIT_ABANDONED_0 : WAIT_OBJECT_0) + static_cast<DWORD>(index);
    return true;
  }
  return false;
}

// Wait-all: nothing is acquired until every object is signalled at once;
// then all are, and an abandoned mutex among them is reported by the lowest
// such index. Wait lock held.
bool TryAcquireAll(const ObjectList &objects, DWORD threadId, DWORD *result) {
  for (const std::shared_ptr<Object> &object : objects) {
    if (!object->IsSignaled(threadId)) return false;
  }
  *result = WAIT_OBJECT_0;
  bool abandonedSeen = false;
  for (size_t index = 0; index < objects.size(); ++index) {
    if (objects[index]->Acquire(threadId) && !abandonedSeen) {
      abandonedSeen = true;
      *result = WAIT_ABANDONED_0 + static_cast<DWORD>(index);
    }
  }
  return true;
}

DWORD WaitFailed(DWORD error) {
  SetLastError(error);
  return WAIT_FAILED;
}

// The whole wait; returns early (WAIT_FAILED) when the calling thread was
// terminated, which the exported function then acts on.
DWORD WaitForHandles(DWORD count, const HANDLE *handles, bool waitAll, DWORD milliseconds) {
  if (count == 0 || count > MAXIMUM_WAIT_OBJECTS || handles == nullptr) return WaitFailed(ERROR_INVALID_PARAMETER);
  ObjectList objects;
  objects.reserve(count);
  for (DWORD index = 0; index < count; ++index) {
    std::shared_ptr<Object> object = LookupHandle(handles[index]);
    if (!object || !object->IsWaitable()) return WaitFailed(ERROR_INVALID_HANDLE);
    objects.push_back(std::move(object));
  }
  if (waitAll) {
    // One object may not appear twice in a wait-all.
    ObjectList sorted = objects;
    std::sort(sorted.begin(), sorted.end());
    if (std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end()) return WaitFailed(ERROR_INVALID_PARAMETER);
  }

  const DWORD threadId = CurrentThread().id;
  DWORD result = WAIT_TIMEOUT;
  WaitLock lock;  // released before `objects` goes
  const bool satisfied = WaitUntil(lock.Lock(), milliseconds, [&] {
    return waitAll ? TryAcquireAll(objects, threadId, &result) : TryAcquireAny(objects, threadId, &result);
  });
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
