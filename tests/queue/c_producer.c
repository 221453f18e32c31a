/* A hook-library author's view of the queue: plain C over torva/queue_abi.h. */
#include "c_producer.h"

#include "torva/queue_abi.h"

int c_producer_append(void *queue, const unsigned char *bytes, int length) {
  return torva_queue_append((TorvaSharedQueue *)queue, bytes, length);
}

CProducerLayout c_producer_layout(void) {
  CProducerLayout layout;
  layout.queueSize = sizeof(TorvaSharedQueue);
  layout.count = offsetof(TorvaSharedQueue, count);
  layout.entries = offsetof(TorvaSharedQueue, entries);
  layout.semaphore = offsetof(TorvaSharedQueue, semaphore);
  layout.mutex = offsetof(TorvaSharedQueue, mutex);
  layout.slots = offsetof(TorvaSharedQueue, slots);
  layout.slotSize = sizeof(TorvaQueueSlot);
  layout.slotLength = offsetof(TorvaQueueSlot, length);
  layout.slotConstructedFlag = offsetof(TorvaQueueSlot, constructedFlag);
  layout.slotInUse = offsetof(TorvaQueueSlot, inUse);
  layout.slotBuffer = offsetof(TorvaQueueSlot, buffer);
  return layout;
}
