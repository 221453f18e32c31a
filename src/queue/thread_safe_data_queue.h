// The shared data queue: a first-in, first-out queue of at most 16 entries,
// each a pointer to one of the queue's 16 fixed slots of 2048 bytes. Reader
// threads and the hook library append to it by the producer protocol of
// torva/queue_abi.h; Read takes one entry per call; Close and a detach drain
// it.
//
// The hook library works on this object directly, so its memory layout is a
// binary interface: the fields below are public, in this order, and the
// assertions at the end tie them to the plain C description in
// torva/queue_abi.h. The object allocates nothing after construction.
//
// A counting semaphore announces appended entries (a hint, not an exact
// count: consumers always look at `count` under the mutex); a recursive
// mutex guards `count`, `entries` and the claiming of slots.
//
// Both are named, so every process that loads the connector shares them,
// while each has a queue of its own: an announcement may be another
// process's. A consumer that takes one and finds its own queue empty gives
// it back (GiveBackAnnouncement), so that the entry's owner still hears of
// it, and no process takes or drops another's entries.
//
// The hook library can break the protocol, and nothing it writes into the
// object may make the connector touch memory that is not the queue's. So
// under the mutex, before TryPop takes the head (and before Push appends, if
// `count` is out of range), the entry list is checked and repaired: a
// `count` below 0 counts as 0 and one above 16 as 16 (the places `entries`
// has); of the entries it then covers, only those that point exactly at the
// start of one of the queue's own slots, with that slot in use, are kept,
// each slot once (its first listing), in their order, and `count` is set to
// how many were kept. Dropped entries are never read, written or released:
// their announcement on the semaphore finds the queue short of an entry and
// is given back, as another process's would be; a slot of the queue that
// was queued but is no longer listed stays in use. ReleaseSlot ignores anything that is not one
// of the slots, the connector reaches slot bytes only through the slot's own
// `buffer` (never through `data`, which the hook library can change), and a
// released slot gets its `data` pointer back. A misbehaving hook library
// thus loses its own entries and nothing else, and the next proper entries
// are delivered.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/win32.h"
#include "torva/queue_abi.h"

namespace torva {

struct QueueSlot {
  static constexpr std::size_t kCapacity = TORVA_QUEUE_SLOT_CAPACITY;

  unsigned char *data;      // this slot's own buffer, for the hook library; the connector uses `buffer`
  int32_t length;           // bytes held, 0 to kCapacity
  int32_t constructedFlag;  // 1 once built; never read afterwards
  int32_t inUse;            // 0 free, 1 claimed/queued/taken; accessed atomically
  unsigned char buffer[kCapacity];
};

// What TryPop took: the former head (null when nothing was taken), whether
// releasing the mutex afterwards succeeded, and whether the list was seen
// empty under the mutex.
struct QueuePop {
  QueueSlot *slot = nullptr;
  bool mutexReleased = false;
  bool empty = false;
};

class ThreadSafeDataQueue {
 public:
  static constexpr int kSlotCount = TORVA_QUEUE_SLOT_COUNT;
  static constexpr uint32_t kPopMutexWaitMs = 300;
  static constexpr uint32_t kDrainWaitMs = 100;

  // Creates (or opens) the semaphore and the mutex under the given names;
  // null names give unnamed objects. A failed creation leaves a null handle.
  // `entries` and the slots' lengths are left as they are: the process-wide
  // queue lives in zero-initialised static storage.
  explicit ThreadSafeDataQueue(const char *semaphoreName = TORVA_QUEUE_SEMAPHORE_NAME,
                               const char *mutexName = TORVA_QUEUE_MUTEX_NAME);
  // Closes the semaphore, then the mutex. Queued entries are abandoned.
  virtual ~ThreadSafeDataQueue();

  ThreadSafeDataQueue(const ThreadSafeDataQueue &) = delete;
  ThreadSafeDataQueue &operator=(const ThreadSafeDataQueue &) = delete;

  // The lowest free slot, now marked in use; null when all are in use.
  // The caller holds the mutex.
  QueueSlot *ClaimFreeSlot();

  // Appends a claimed slot of this queue: true, or false when 16 entries are
  // queued or the slot is not one of the queue's (then nothing was
  // appended). A count out of range is repaired first. The caller holds the
  // mutex and releases the semaphore.
  bool Push(QueueSlot *slot);

  // Takes the head entry, waiting at most kPopMutexWaitMs for the mutex and
  // repairing the entry list first. A returned slot is always one of the
  // queue's own; the caller owns it and must release it.
  QueuePop TryPop();

  // Wipes the slot's bytes and marks it free; null, and anything else that is
  // not one of the queue's slots, is ignored. Only the slot's owner calls it;
  // it takes no lock.
  void ReleaseSlot(QueueSlot *slot);

  // Returns an announcement taken for an entry that is not in this queue.
  void GiveBackAnnouncement();

  // Takes and frees every entry announced within kDrainWaitMs of the
  // previous one; stops at the first wait that finds nothing, or at once
  // when the semaphore or the mutex is missing. An announcement that finds
  // the queue empty is given back.
  void Drain();

  int32_t count;
  QueueSlot *entries[kSlotCount];
  HANDLE semaphore;
  HANDLE mutex;
  QueueSlot slots[kSlotCount];

 private:
  // The index of the slot that starts at `candidate`, or -1 when it is not
  // the start of one of this queue's slots.
  int SlotIndex(const QueueSlot *candidate) const;
  // Under the mutex: keeps only the entries that are this queue's own
  // queued slots, each once, and makes `count` match (see above).
  void DropBadEntries();
};

// The C++ object and its C description are one layout. offsetof on a class
// with a virtual destructor is conditionally supported; GCC and Clang lay it
// out as a table pointer followed by the fields, which is what is checked.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
static_assert(sizeof(QueueSlot) == sizeof(TorvaQueueSlot), "slot size");
static_assert(offsetof(QueueSlot, data) == offsetof(TorvaQueueSlot, data), "slot data");
static_assert(offsetof(QueueSlot, length) == offsetof(TorvaQueueSlot, length), "slot length");
static_assert(offsetof(QueueSlot, constructedFlag) == offsetof(TorvaQueueSlot, constructedFlag),
              "slot constructedFlag");
static_assert(offsetof(QueueSlot, inUse) == offsetof(TorvaQueueSlot, inUse), "slot inUse");
static_assert(offsetof(QueueSlot, buffer) == offsetof(TorvaQueueSlot, buffer), "slot buffer");
static_assert(sizeof(ThreadSafeDataQueue) == sizeof(TorvaSharedQueue), "queue size");
static_assert(offsetof(ThreadSafeDataQueue, count) == offsetof(TorvaSharedQueue, count), "queue count");
static_assert(offsetof(ThreadSafeDataQueue, entries) == offsetof(TorvaSharedQueue, entries), "queue entries");
static_assert(offsetof(ThreadSafeDataQueue, semaphore) == offsetof(TorvaSharedQueue, semaphore), "queue semaphore");
static_assert(offsetof(ThreadSafeDataQueue, mutex) == offsetof(TorvaSharedQueue, mutex), "queue mutex");
static_assert(offsetof(ThreadSafeDataQueue, slots) == offsetof(TorvaSharedQueue, slots), "queue slots");
#if defined(_WIN32) && !defined(_WIN64)
static_assert(sizeof(ThreadSafeDataQueue) == 33104 && offsetof(ThreadSafeDataQueue, slots) == 80,
              "the 32-bit Windows layout the hook library shares");
#endif
#pragma GCC diagnostic pop

// Releases the queue's mutex, which the calling thread has obtained; true
// when that worked at once. A failed release is tried once more: the mutex
// must not stay held, for reader threads wait for it without limit.
bool ReleaseObtainedMutex(HANDLE mutex);

}  // namespace torva
