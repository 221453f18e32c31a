/*
 * torva/queue_abi.h - the shared data queue, for hook-library authors.
 *
 * Each Read of the connector hands the hook library the address of its
 * shared data queue (setupHook's argument). The hook library appends what it
 * captures to that queue, working on the connector's object directly, so the
 * object's memory layout below is a binary interface between the two
 * modules, fixed to the byte on 32-bit Windows and, for 64-bit hosts, on
 * 64-bit Windows, where both modules are 64-bit builds. The two layouts are
 * the same C structs with 4- or 8-byte pointers and handles; a hook library
 * is built for the width of the connector that loads it. The queue is the
 * connector's own C++ object; this header describes the same memory as plain
 * C structs.
 *
 * A queue holds at most TORVA_QUEUE_SLOT_COUNT entries, first in, first out.
 * Each entry is a pointer to one of the queue's own slots, and each slot
 * holds up to TORVA_QUEUE_SLOT_CAPACITY bytes. A counting semaphore announces
 * appended entries to the connector; a mutex guards the entry list, the entry
 * count and the claiming of slots. Both are named kernel objects
 * (TORVA_QUEUE_SEMAPHORE_NAME, TORVA_QUEUE_MUTEX_NAME) and their handles live
 * in the queue object.
 *
 * Appending, the producer protocol (torva_queue_append does all of it):
 *
 *   1. Wait for the mutex without a time limit. A wait that reports an
 *      abandoned mutex counts as failed: release the mutex and give up.
 *   2. Claim the lowest free slot. None free: release the mutex, give up.
 *   3. Copy at most TORVA_QUEUE_SLOT_CAPACITY bytes to the slot's data and
 *      set its length.
 *   4. Push the slot. Queue already full: release the slot again.
 *   5. Release the semaphore by one, whatever step 4 gave.
 *   6. Release the mutex.
 *
 * A slot's inUse flag goes from 0 to 1 only under the mutex (step 2) and is
 * set back to 0 only by the slot's owner, without the mutex: the connector
 * once it has taken the entry off the queue and used it, or the producer
 * whose push failed. Because the two sides meet on that flag without a
 * common lock, both access it atomically: loads with acquire and stores with
 * release ordering. A release therefore also publishes everything written to
 * the slot before it, and a claimer that sees 0 sees the slot fully
 * released. Before a slot is released its buffer is wiped and its length
 * set to 0, so captured card data does not linger in free slots.
 *
 * The connector does not take the list on trust. Whenever it takes an
 * entry (and before it appends one while count is out of range) it first
 * repairs the list under the mutex: a count below 0 is taken
 * as 0 and one above TORVA_QUEUE_SLOT_COUNT as that maximum, and only
 * entries that point exactly at one of the queue's own slots, with inUse 1,
 * are kept, each slot once; every other entry is dropped without being
 * read, written or released, and count is set to the entries kept. The
 * connector reads and writes slot bytes through `buffer`, never through
 * `data`, and gives a slot it releases its `data` pointer back. A hook
 * library that breaks the protocol thus loses what it appended wrongly (a
 * slot that drops out of the list this way stays in use), and the entries
 * appended properly after it are delivered.
 *
 * Plain C (C89 and later) and C++. On Windows the header includes
 * <windows.h>; elsewhere the simulated platform's "winsim/windows.h".
 */
#ifndef TORVA_QUEUE_ABI_H
#define TORVA_QUEUE_ABI_H

#ifdef _WIN32
#include <windows.h>
#else
#include "winsim/windows.h"
#endif

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---- sizes and names -------------------------------------------------------- */

#define TORVA_QUEUE_SLOT_COUNT 16
#define TORVA_QUEUE_SLOT_CAPACITY 2048

/* The kernel objects' names. An object of that name that already exists is
 * opened, not created anew. */
#define TORVA_QUEUE_SEMAPHORE_NAME "sema_TSDQ"
#define TORVA_QUEUE_MUTEX_NAME "mutex_TSDQ"

/* ---- layout ------------------------------------------------------------------ */

/* One slot. Offsets on 32-bit Windows: data 0, length 4, constructedFlag 8,
 * inUse 12, buffer 16; 2064 bytes. On 64-bit Windows: data 0, length 8,
 * constructedFlag 12, inUse 16, buffer 20; 2072 bytes (4 bytes of padding
 * after the buffer keep the next slot's pointer 8-byte aligned). */
typedef struct TorvaQueueSlot {
  unsigned char *data;     /* this slot's own buffer; never changes */
  int32_t length;          /* bytes held, 0 to TORVA_QUEUE_SLOT_CAPACITY */
  int32_t constructedFlag; /* 1 once the connector built the slot */
  int32_t inUse;           /* 0 free; 1 claimed, queued or being used */
  unsigned char buffer[TORVA_QUEUE_SLOT_CAPACITY];
} TorvaQueueSlot;

/* The queue. Offsets on 32-bit Windows: table 0, count 4, entries 8,
 * semaphore 72, mutex 76, slots 80 (slot i at 80 + 2064 * i); 33104 bytes.
 * On 64-bit Windows: table 0, count 8, entries 16 (4 bytes of padding after
 * count), semaphore 144, mutex 152, slots 160 (slot i at 160 + 2072 * i);
 * 33312 bytes. */
typedef struct TorvaSharedQueue {
  const void *table;                               /* the connector's C++ object: its virtual table */
  int32_t count;                                   /* entries queued, 0 to TORVA_QUEUE_SLOT_COUNT */
  TorvaQueueSlot *entries[TORVA_QUEUE_SLOT_COUNT]; /* head first; first count used */
  HANDLE semaphore;                                /* counts announced entries; null if not created */
  HANDLE mutex;                                    /* guards count, entries and claiming; null if not created */
  TorvaQueueSlot slots[TORVA_QUEUE_SLOT_COUNT];
} TorvaSharedQueue;

/* ---- layout checks -------------------------------------------------------- */

#if defined(__cplusplus) && __cplusplus >= 201103L
#define TORVA_QUEUE_STATIC_ASSERT(condition, tag) static_assert(condition, #tag)
#elif defined(__STDC_VERSION__) && __STDC_VERSION__ >= 201112L
#define TORVA_QUEUE_STATIC_ASSERT(condition, tag) _Static_assert(condition, #tag)
#else
/* An array of negative size stops the compiler when the condition is false. */
#define TORVA_QUEUE_STATIC_ASSERT(condition, tag) typedef char torva_queue_check_##tag[(condition) ? 1 : -1]
#endif

#if defined(_WIN32) && !defined(_WIN64)
/* The binding layout: 32-bit Windows, where the hook library shares it. */
TORVA_QUEUE_STATIC_ASSERT(sizeof(TorvaQueueSlot) == 2064, slot_size);
TORVA_QUEUE_STATIC_ASSERT(offsetof(TorvaQueueSlot, data) == 0, slot_data);
TORVA_QUEUE_STATIC_ASSERT(offsetof(TorvaQueueSlot, length) == 4, slot_length);
TORVA_QUEUE_STATIC_ASSERT(offsetof(TorvaQueueSlot, constructedFlag) == 8, slot_constructed_flag);
TORVA_QUEUE_STATIC_ASSERT(offsetof(TorvaQueueSlot, inUse) == 12, slot_in_use);
TORVA_QUEUE_STATIC_ASSERT(offsetof(TorvaQueueSlot, buffer) == 16, slot_buffer);
TORVA_QUEUE_STATIC_ASSERT(sizeof(TorvaSharedQueue) == 33104, queue_size);
TORVA_QUEUE_STATIC_ASSERT(offsetof(TorvaSharedQueue, count) == 4, queue_count);
TORVA_QUEUE_STATIC_ASSERT(offsetof(TorvaSharedQueue, entries) == 8, queue_entries);
TORVA_QUEUE_STATIC_ASSERT(offsetof(TorvaSharedQueue, semaphore) == 72, queue_semaphore);
TORVA_QUEUE_STATIC_ASSERT(offsetof(TorvaSharedQueue, mutex) == 76, queue_mutex);
TORVA_QUEUE_STATIC_ASSERT(offsetof(TorvaSharedQueue, slots) == 80, queue_slots);
#else
#if defined(_WIN64)
/* The binding layout for 64-bit hosts: 64-bit Windows. */
TORVA_QUEUE_STATIC_ASSERT(sizeof(TorvaQueueSlot) == 2072, slot_size_64);
TORVA_QUEUE_STATIC_ASSERT(offsetof(TorvaQueueSlot, data) == 0, slot_data_64);
TORVA_QUEUE_STATIC_ASSERT(offsetof(TorvaQueueSlot, length) == 8, slot_length_64);
TORVA_QUEUE_STATIC_ASSERT(offsetof(TorvaQueueSlot, constructedFlag) == 12, slot_constructed_flag_64);
TORVA_QUEUE_STATIC_ASSERT(offsetof(TorvaQueueSlot, inUse) == 16, slot_in_use_64);
TORVA_QUEUE_STATIC_ASSERT(offsetof(TorvaQueueSlot, buffer) == 20, slot_buffer_64);
TORVA_QUEUE_STATIC_ASSERT(sizeof(TorvaSharedQueue) == 33312, queue_size_64);
TORVA_QUEUE_STATIC_ASSERT(offsetof(TorvaSharedQueue, count) == 8, queue_count_64);
TORVA_QUEUE_STATIC_ASSERT(offsetof(TorvaSharedQueue, entries) == 16, queue_entries_64);
TORVA_QUEUE_STATIC_ASSERT(offsetof(TorvaSharedQueue, semaphore) == 144, queue_semaphore_64);
TORVA_QUEUE_STATIC_ASSERT(offsetof(TorvaSharedQueue, mutex) == 152, queue_mutex_64);
TORVA_QUEUE_STATIC_ASSERT(offsetof(TorvaSharedQueue, slots) == 160, queue_slots_64);
#endif
/* Wider pointers (64-bit Windows, the simulated platform): the same fields
 * in the same order, offsets following from the pointer width. */
TORVA_QUEUE_STATIC_ASSERT(offsetof(TorvaQueueSlot, length) == sizeof(void *), slot_length);
TORVA_QUEUE_STATIC_ASSERT(offsetof(TorvaQueueSlot, constructedFlag) == offsetof(TorvaQueueSlot, length) + 4,
                          slot_constructed_flag);
TORVA_QUEUE_STATIC_ASSERT(offsetof(TorvaQueueSlot, inUse) == offsetof(TorvaQueueSlot, constructedFlag) + 4,
                          slot_in_use);
TORVA_QUEUE_STATIC_ASSERT(offsetof(TorvaQueueSlot, buffer) == offsetof(TorvaQueueSlot, inUse) + 4, slot_buffer);
TORVA_QUEUE_STATIC_ASSERT(offsetof(TorvaSharedQueue, count) == sizeof(void *), queue_count);
TORVA_QUEUE_STATIC_ASSERT(offsetof(TorvaSharedQueue, semaphore) ==
                              offsetof(TorvaSharedQueue, entries) + TORVA_QUEUE_SLOT_COUNT * sizeof(void *),
                          queue_semaphore);
TORVA_QUEUE_STATIC_ASSERT(offsetof(TorvaSharedQueue, mutex) == offsetof(TorvaSharedQueue, semaphore) + sizeof(HANDLE),
                          queue_mutex);
TORVA_QUEUE_STATIC_ASSERT(offsetof(TorvaSharedQueue, slots) == offsetof(TorvaSharedQueue, mutex) + sizeof(HANDLE),
                          queue_slots);
#endif

/* ---- results of torva_queue_append ----------------------------------------- */

#define TORVA_QUEUE_APPENDED 0            /* queued and announced */
#define TORVA_QUEUE_NO_QUEUE_OBJECTS (-1) /* null queue, or its semaphore or mutex missing */
#define TORVA_QUEUE_WAIT_FAILED (-2)      /* the mutex wait failed or found the mutex abandoned */
#define TORVA_QUEUE_NO_SLOT (-3)          /* all slots in use; the bytes were dropped */
#define TORVA_QUEUE_FULL (-4)             /* the queue held its maximum; dropped, still announced */

/* ---- the protocol --------------------------------------------------------------- */

#if defined(__cplusplus) || (defined(__STDC_VERSION__) && __STDC_VERSION__ >= 199901L)
#define TORVA_QUEUE_INLINE inline
#elif defined(__GNUC__)
#define TORVA_QUEUE_INLINE __inline__
#else
#define TORVA_QUEUE_INLINE __inline
#endif

/* The slot's inUse flag, read with acquire ordering. */
static TORVA_QUEUE_INLINE int32_t torva_queue_slot_in_use(const TorvaQueueSlot *slot) {
#if defined(__GNUC__) || defined(__clang__)
  return __atomic_load_n(&slot->inUse, __ATOMIC_ACQUIRE);
#else
  /* An aligned 32-bit volatile load; on x86 the compiler orders it as an
   * acquire. */
  return *(const volatile int32_t *)&slot->inUse;
#endif
}

/* Sets the slot's inUse flag with release ordering. */
static TORVA_QUEUE_INLINE void torva_queue_slot_set_in_use(TorvaQueueSlot *slot, int32_t inUse) {
#if defined(__GNUC__) || defined(__clang__)
  __atomic_store_n(&slot->inUse, inUse, __ATOMIC_RELEASE);
#else
  *(volatile int32_t *)&slot->inUse = inUse;
#endif
}

/* Claims the lowest free slot and marks it in use; NULL when all are in use.
 * Call it only while holding the queue's mutex. */
static TORVA_QUEUE_INLINE TorvaQueueSlot *torva_queue_claim_free_slot(TorvaSharedQueue *queue) {
  int index;
  for (index = 0; index < TORVA_QUEUE_SLOT_COUNT; ++index) {
    TorvaQueueSlot *slot = &queue->slots[index];
    if (torva_queue_slot_in_use(slot) == 0) {
      torva_queue_slot_set_in_use(slot, 1);
      return slot;
    }
  }
  return NULL;
}

/* Appends a claimed slot at the tail: 1, or 0 when the queue is already
 * full or its count is out of range (a faulty producer's; never indexed
 * with), and then nothing changed. Call it only while holding the queue's
 * mutex; announcing the entry on the semaphore is the caller's step. */
static TORVA_QUEUE_INLINE int torva_queue_push(TorvaSharedQueue *queue, TorvaQueueSlot *slot) {
  if (queue->count < 0 || queue->count >= TORVA_QUEUE_SLOT_COUNT) return 0;
  queue->entries[queue->count] = slot;
  queue->count += 1;
  return 1;
}

/* Gives a slot that this thread owns back: wipes its bytes, sets its length
 * to 0, then marks it free. NULL is ignored. */
static TORVA_QUEUE_INLINE void torva_queue_release_slot(TorvaQueueSlot *slot) {
  if (slot == NULL) return;
  SecureZeroMemory(slot->buffer, sizeof slot->buffer);
  slot->length = 0;
  torva_queue_slot_set_in_use(slot, 0);
}

/* Appends one entry of `length` bytes from `bytes` by the producer protocol.
 * At most TORVA_QUEUE_SLOT_CAPACITY bytes are kept; the rest is cut off. A
 * negative length, or NULL bytes, appends an empty entry. Returns one of the
 * TORVA_QUEUE_* results above; whatever it returns, it leaves the mutex
 * free, and every slot it claimed is queued or free again. It blocks only
 * while another thread holds the mutex, which every holder releases after a
 * few stores and one copy of at most a slot's capacity. */
static TORVA_QUEUE_INLINE int torva_queue_append(TorvaSharedQueue *queue, const void *bytes, int length) {
  DWORD waited;
  TorvaQueueSlot *slot;
  int kept;
  int result;

  if (queue == NULL || queue->semaphore == NULL || queue->mutex == NULL) return TORVA_QUEUE_NO_QUEUE_OBJECTS;

  waited = WaitForSingleObject(queue->mutex, INFINITE);
  if (waited != WAIT_OBJECT_0) {
    /* An abandoned mutex is now ours: give it back before giving up. */
    if (waited == WAIT_ABANDONED) ReleaseMutex(queue->mutex);
    return TORVA_QUEUE_WAIT_FAILED;
  }

  slot = torva_queue_claim_free_slot(queue);
  if (slot == NULL) {
    ReleaseMutex(queue->mutex);
    return TORVA_QUEUE_NO_SLOT;
  }

  kept = (bytes == NULL || length < 0) ? 0 : length;
  if (kept > TORVA_QUEUE_SLOT_CAPACITY) kept = TORVA_QUEUE_SLOT_CAPACITY;
  if (kept > 0) memcpy(slot->data, bytes, (size_t)kept);
  slot->length = kept;

  if (torva_queue_push(queue, slot)) {
    result = TORVA_QUEUE_APPENDED;
  } else {
    torva_queue_release_slot(slot);
    result = TORVA_QUEUE_FULL;
  }

  /* Announced also when the push failed; at the semaphore's maximum the
   * release fails, which is harmless: consumers treat the count as a hint. */
  ReleaseSemaphore(queue->semaphore, 1, NULL);
  ReleaseMutex(queue->mutex);
  return result;
}

#ifdef __cplusplus
}
#endif

#endif /* TORVA_QUEUE_ABI_H */
