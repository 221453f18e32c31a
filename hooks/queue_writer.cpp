#include "queue_writer.h"

namespace torva::hook {

Appended AppendSwipe(TorvaSharedQueue *queue, const unsigned char *data, size_t length, DWORD mutexWaitMs) {
  if (queue == nullptr || queue->semaphore == nullptr || queue->mutex == nullptr) return Appended::Busy;
  const DWORD waited = WaitForSingleObject(queue->mutex, mutexWaitMs);
  if (waited == WAIT_ABANDONED) {
    ReleaseMutex(queue->mutex);  // now ours; its guarded state is not trusted
    return Appended::Busy;
  }
  if (waited != WAIT_OBJECT_0) return Appended::Busy;
  TorvaQueueSlot *slot = torva_queue_claim_free_slot(queue);
  if (slot == nullptr) {
    ReleaseMutex(queue->mutex);
    return Appended::NoRoom;
  }
  const size_t kept = length < TORVA_QUEUE_SLOT_CAPACITY ? length : TORVA_QUEUE_SLOT_CAPACITY;
  memcpy(slot->buffer, data, kept);
  slot->length = static_cast<int32_t>(kept);
  const bool pushed = torva_queue_push(queue, slot) != 0;
  if (!pushed) torva_queue_release_slot(slot);
  ReleaseSemaphore(queue->semaphore, 1, nullptr);  // announced whatever the push gave, as the protocol has it
  // A failed release is tried once more: the mutex must not stay held, for
  // the connector's reader threads wait for it without limit.
  if (!ReleaseMutex(queue->mutex)) ReleaseMutex(queue->mutex);
  return pushed ? Appended::Done : Appended::NoRoom;
}

}  // namespace torva::hook
