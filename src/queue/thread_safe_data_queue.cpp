#include "queue/thread_safe_data_queue.h"

#include <algorithm>

#include "queue/secure_wipe.h"

namespace torva {
namespace {

// inUse goes to 1 under the mutex but back to 0 by the slot's owner without
// it, so claimers and owners meet on the flag alone: acquire loads and
// release stores, as the hook library does through torva/queue_abi.h.
int32_t LoadInUse(const QueueSlot &slot) { return __atomic_load_n(&slot.inUse, __ATOMIC_ACQUIRE); }
void StoreInUse(QueueSlot &slot, int32_t inUse) { __atomic_store_n(&slot.inUse, inUse, __ATOMIC_RELEASE); }

}  // namespace

bool ReleaseObtainedMutex(HANDLE mutex) {
  if (ReleaseMutex(mutex)) return true;
  ReleaseMutex(mutex);
  return false;
}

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
  // Only a count out of range would make the store below miss `entries`; the
  // entries themselves are checked where they are taken.
  if (count < 0 || count > kSlotCount) DropBadEntries();
  if (count >= kSlotCount || SlotIndex(slot) < 0) return false;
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
  DropBadEntries();
  if (count < 1) {
    QueuePop nothing;
    nothing.mutexReleased = ReleaseObtainedMutex(mutex);
    nothing.empty = true;
    return nothing;
  }
  QueuePop popped;
  popped.slot = entries[0];
  std::copy(entries + 1, entries + count, entries);
  --count;
  popped.mutexReleased = ReleaseObtainedMutex(mutex);
  return popped;
}

void ThreadSafeDataQueue::ReleaseSlot(QueueSlot *slot) {
  const int index = SlotIndex(slot);
  if (index < 0) return;  // null, or memory that is not the queue's
  QueueSlot &own = slots[index];
  // Captured card data must not linger in a free slot.
  SecureWipe(own.buffer, sizeof own.buffer);
  own.length = 0;
  own.data = own.buffer;  // in case the hook library pointed it elsewhere
  StoreInUse(own, 0);
}

int ThreadSafeDataQueue::SlotIndex(const QueueSlot *candidate) const {
  // Compared as addresses: the candidate may point anywhere.
  const auto address = reinterpret_cast<uintptr_t>(candidate);
  const auto first = reinterpret_cast<uintptr_t>(&slots[0]);
  if (address < first) return -1;
  const uintptr_t offset = address - first;
  if (offset % sizeof(QueueSlot) != 0 || offset / sizeof(QueueSlot) >= static_cast<uintptr_t>(kSlotCount)) return -1;
  return static_cast<int>(offset / sizeof(QueueSlot));
}

void ThreadSafeDataQueue::DropBadEntries() {
  const int listed = std::clamp<int32_t>(count, 0, kSlotCount);
  uint32_t kept = 0;  // the slots kept so far, one bit each
  int32_t keptCount = 0;
  for (int i = 0; i < listed; ++i) {
    QueueSlot *const entry = entries[i];
    const int index = SlotIndex(entry);
    if (index < 0 || LoadInUse(slots[index]) == 0 || (kept & (1u << index)) != 0) continue;
    kept |= 1u << index;
    entries[keptCount++] = entry;
  }
  count = keptCount;
}

void ThreadSafeDataQueue::GiveBackAnnouncement() {
  if (semaphore != nullptr) ReleaseSemaphore(semaphore, 1, nullptr);
}

void ThreadSafeDataQueue::Drain() {
  for (;;) {
    if (semaphore == nullptr || mutex == nullptr) return;
    if (WaitForSingleObject(semaphore, kDrainWaitMs) != WAIT_OBJECT_0) return;
    const QueuePop popped = TryPop();
    if (popped.slot == nullptr) {
      if (popped.empty) GiveBackAnnouncement();  // another process's entry
      return;
    }
    ReleaseSlot(popped.slot);
    if (!popped.mutexReleased) return;
  }
}

}  // namespace torva
