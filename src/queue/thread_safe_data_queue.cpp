#include "queue/thread_safe_data_queue.h"

#include <algorithm>

namespace torva {
namespace {

// inUse goes to 1 under the mutex but back to 0 by the slot's owner without
// it, so claimers and owners meet on the flag alone: acquire loads and
// release stores, as the hook library does through torva/queue_abi.h.
int32_t LoadInUse(const QueueSlot &slot) { return __atomic_load_n(&slot.inUse, __ATOMIC_ACQUIRE); }
void StoreInUse(QueueSlot &slot, int32_t inUse) { __atomic_store_n(&slot.inUse, inUse, __ATOMIC_RELEASE); }

}  // namespace

ThreadSafeDataQueue::ThreadSafeDataQueue(const char *semaphoreName, const char *mutexName) {
  semaphore = CreateSemaphoreA(nullptr, 0, kSlotCount, semaphoreName);
  mutex = CreateMutexA(nullptr, FALSE, mutexName);
  count = 0;
  for (QueueSlot &slot : slots) {
    slot.data = slot.buffer;
    slot.constructedFlag = 1;
    StoreInUse(slot, 0);
  }
}

ThreadSafeDataQueue::~ThreadSafeDataQueue() {
  if (semaphore != nullptr) CloseHandle(semaphore);
  semaphore = nullptr;
  if (mutex != nullptr) CloseHandle(mutex);
  mutex = nullptr;
}

QueueSlot *ThreadSafeDataQueue::ClaimFreeSlot() {
  for (QueueSlot &slot : slots) {
    if (LoadInUse(slot) == 0) {
      StoreInUse(slot, 1);
      return &slot;
    }
  }
  return nullptr;
}

bool ThreadSafeDataQueue::Push(QueueSlot *slot) {
  if (count >= kSlotCount) return false;
  entries[count] = slot;
  ++count;
  return true;
}

QueuePop ThreadSafeDataQueue::TryPop() {
  const DWORD waited = WaitForSingleObject(mutex, kPopMutexWaitMs);
  if (waited == WAIT_ABANDONED) {
    // The abandoned mutex is now ours; its guarded state is not trusted.
    ReleaseMutex(mutex);
    return {};
  }
  if (waited != WAIT_OBJECT_0) return {};
  if (count < 1) {
    ReleaseMutex(mutex);
    return {};
  }
  QueuePop popped;
  popped.slot = entries[0];
  std::copy(entries + 1, entries + count, entries);
  --count;
  popped.mutexReleased = ReleaseMutex(mutex) != FALSE;
  return popped;
}

void ThreadSafeDataQueue::ReleaseSlot(QueueSlot *slot) {
  if (slot == nullptr) return;
  // Captured card data must not linger in a free slot.
  SecureZeroMemory(slot->buffer, sizeof slot->buffer);
  slot->length = 0;
  StoreInUse(*slot, 0);
}

void ThreadSafeDataQueue::Drain() {
  for (;;) {
    if (semaphore == nullptr || mutex == nullptr) return;
    if (WaitForSingleObject(semaphore, kDrainWaitMs) != WAIT_OBJECT_0) return;
    const QueuePop popped = TryPop();
    if (popped.slot == nullptr) return;
    ReleaseSlot(popped.slot);
    if (!popped.mutexReleased) return;
  }
}

}  // namespace torva
