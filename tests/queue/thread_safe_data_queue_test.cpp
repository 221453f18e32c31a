// The shared data queue's operations on a private queue.
#include "queue/thread_safe_data_queue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <iterator>
#include <vector>

#include "queue_test_support.h"

namespace torva::test {
namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

// Waits of 100 and 300 ms may end a timer tick early on Windows.
constexpr milliseconds kAboutDrainWait{80};
constexpr milliseconds kAboutPopWait{250};

milliseconds Since(steady_clock::time_point start) {
  return std::chrono::duration_cast<milliseconds>(steady_clock::now() - start);
}

int SlotsInUse(ThreadSafeDataQueue &queue) {
  return static_cast<int>(std::count_if(std::begin(queue.slots), std::end(queue.slots),
                                        [](const QueueSlot &slot) { return slot.inUse != 0; }));
}

// Claims and appends every slot in index order, without announcing them.
void FillQueue(ThreadSafeDataQueue &queue) {
  for (int i = 0; i < ThreadSafeDataQueue::kSlotCount; ++i) ASSERT_TRUE(queue.Push(queue.ClaimFreeSlot()));
}

TEST(QueueConstruction, BuildsFreeSlotsAndFreshObjects) {
  PrivateQueue queue;
  EXPECT_EQ(queue->count, 0);
  for (QueueSlot &slot : queue->slots) {
    EXPECT_EQ(slot.data, slot.buffer);
    EXPECT_EQ(slot.constructedFlag, 1);
    EXPECT_EQ(slot.inUse, 0);
    EXPECT_EQ(slot.length, 0);
  }
  ASSERT_NE(queue->semaphore, nullptr);
  ASSERT_NE(queue->mutex, nullptr);

  // The semaphore starts at 0 and holds at most 16 units.
  EXPECT_EQ(WaitForSingleObject(queue->semaphore, 0), WAIT_TIMEOUT);
  for (int i = 0; i < 16; ++i) EXPECT_TRUE(ReleaseSemaphore(queue->semaphore, 1, nullptr)) << i;
  EXPECT_FALSE(ReleaseSemaphore(queue->semaphore, 1, nullptr));
  // The mutex is not owned by the thread that built the queue.
  EXPECT_TRUE(MutexIsFreeForOthers(queue->mutex));
}

TEST(QueueConstruction, LayoutIsTheSharedOne) {
  PrivateQueue queue;
  const auto at = [&](const void *field) {
    return static_cast<std::size_t>(static_cast<const char *>(field) - reinterpret_cast<const char *>(&*queue));
  };
  TorvaSharedQueue *shared = queue.Shared();
  EXPECT_EQ(at(&queue->semaphore), at(&shared->semaphore));
  EXPECT_EQ(at(&queue->slots[15].buffer), at(&shared->slots[15].buffer));
  EXPECT_EQ(shared->slots[3].data, queue->slots[3].buffer);
#if defined(_WIN32) && !defined(_WIN64)
  EXPECT_EQ(sizeof(ThreadSafeDataQueue), 33104u);
  EXPECT_EQ(at(&queue->count), 4u);
  EXPECT_EQ(at(&queue->entries), 8u);
  EXPECT_EQ(at(&queue->semaphore), 72u);
  EXPECT_EQ(at(&queue->mutex), 76u);
  EXPECT_EQ(at(&queue->slots[0]), 80u);
  EXPECT_EQ(at(&queue->slots[15]), 31040u);
  EXPECT_EQ(at(&queue->slots[1].buffer), 80u + 2064u + 16u);
#elif defined(_WIN64)
  EXPECT_EQ(sizeof(ThreadSafeDataQueue), 33312u);
  EXPECT_EQ(at(&queue->count), 8u);
  EXPECT_EQ(at(&queue->entries), 16u);
  EXPECT_EQ(at(&queue->semaphore), 144u);
  EXPECT_EQ(at(&queue->mutex), 152u);
  EXPECT_EQ(at(&queue->slots[0]), 160u);
  EXPECT_EQ(at(&queue->slots[15]), 31240u);
  EXPECT_EQ(at(&queue->slots[1].buffer), 160u + 2072u + 20u);
#endif
}

TEST(QueueConstruction, DefaultNamesAreTheSharedObjects) {
  PrivateQueue queue(TORVA_QUEUE_SEMAPHORE_NAME, TORVA_QUEUE_MUTEX_NAME);
  HANDLE semaphore = OpenSemaphoreA(SYNCHRONIZE, FALSE, "sema_TSDQ");
  HANDLE mutex = OpenMutexA(SYNCHRONIZE, FALSE, "mutex_TSDQ");
  EXPECT_NE(semaphore, nullptr);
  EXPECT_NE(mutex, nullptr);
  if (semaphore != nullptr) CloseHandle(semaphore);
  if (mutex != nullptr) CloseHandle(mutex);
}

TEST(QueueDestruction, ClosesBothHandles) {
  PrivateQueue queue;
  HANDLE semaphore = queue->semaphore;
  HANDLE mutex = queue->mutex;
  queue.Destroy();
  EXPECT_FALSE(CloseHandle(semaphore));
  EXPECT_FALSE(CloseHandle(mutex));
}

TEST(QueuePop, GivesEntriesInOrderThenNothing) {
  PrivateQueue queue;
  const std::vector<std::vector<unsigned char>> appended = {Pattern(5, 1), Pattern(2048, 2), Pattern(1, 3)};
  for (const auto &bytes : appended) ASSERT_EQ(Append(queue, bytes), TORVA_QUEUE_APPENDED);

  for (const auto &bytes : appended) {
    const QueuePop popped = queue->TryPop();
    ASSERT_NE(popped.slot, nullptr);
    EXPECT_TRUE(popped.mutexReleased);
    EXPECT_EQ(Held(*popped.slot), bytes);
    queue->ReleaseSlot(popped.slot);
  }
  const QueuePop empty = queue->TryPop();
  EXPECT_EQ(empty.slot, nullptr);
  EXPECT_EQ(queue->count, 0);
  EXPECT_TRUE(MutexIsFreeForOthers(queue->mutex));
}

TEST(QueuePop, FromAFullQueueShiftsTheRest) {
  PrivateQueue queue;
  FillQueue(*queue);
  const QueuePop popped = queue->TryPop();
  EXPECT_EQ(popped.slot, &queue->slots[0]);
  ASSERT_EQ(queue->count, 15);
  for (int i = 0; i < 15; ++i) EXPECT_EQ(queue->entries[i], &queue->slots[i + 1]) << i;
  EXPECT_EQ(popped.slot->inUse, 1);  // off the queue, still the taker's
}

TEST(QueuePop, WaitsForABusyMutexThenGivesUp) {
  PrivateQueue queue;
  ASSERT_EQ(Append(queue, Pattern(3, 4)), TORVA_QUEUE_APPENDED);
  HANDLE held = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  HANDLE done = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  std::function<void()> holder = [&] {
    WaitForSingleObject(queue->mutex, INFINITE);
    SetEvent(held);
    WaitForSingleObject(done, INFINITE);
    ReleaseMutex(queue->mutex);
  };
  HANDLE thread = StartThread(&holder);
  ASSERT_NE(thread, nullptr);
  WaitForSingleObject(held, INFINITE);

  const auto start = steady_clock::now();
  const QueuePop popped = queue->TryPop();
  const milliseconds waited = Since(start);
  SetEvent(done);
  WaitForSingleObject(thread, INFINITE);
  CloseHandle(thread);
  CloseHandle(held);
  CloseHandle(done);

  EXPECT_EQ(popped.slot, nullptr);
  EXPECT_GE(waited, kAboutPopWait);
  EXPECT_EQ(queue->count, 1);  // still there for a later consumer
}

// A thread that takes the mutex and ends without releasing it leaves it
// abandoned; both sides of the queue treat that wait as failed and give the
// mutex back.
TEST(QueueAbandonedMutex, CountsAsAFailedWaitOnBothSides) {
  PrivateQueue queue;
  ASSERT_EQ(Append(queue, Pattern(4, 5)), TORVA_QUEUE_APPENDED);
  // The wait is bounded only so that a mutex left held fails the test
  // instead of hanging it.
  const auto abandon = [&] {
    DWORD waited = WAIT_FAILED;
    RunOnOwnThread([&] { waited = WaitForSingleObject(queue->mutex, 1000); });
    return waited;
  };

  ASSERT_EQ(abandon(), WAIT_OBJECT_0);
  EXPECT_EQ(queue->TryPop().slot, nullptr);
  EXPECT_EQ(queue->count, 1);
  EXPECT_TRUE(MutexIsFreeForOthers(queue->mutex));

  ASSERT_EQ(abandon(), WAIT_OBJECT_0);
  EXPECT_EQ(Append(queue, Pattern(4, 6)), TORVA_QUEUE_WAIT_FAILED);
  EXPECT_EQ(queue->count, 1);
  EXPECT_TRUE(MutexIsFreeForOthers(queue->mutex));
}

TEST(QueueClaim, TakesTheLowestFreeSlot) {
  PrivateQueue queue;
  for (auto &slot : queue->slots) ASSERT_EQ(queue->ClaimFreeSlot(), &slot);
  queue->ReleaseSlot(&queue->slots[2]);
  queue->ReleaseSlot(&queue->slots[0]);
  EXPECT_EQ(queue->ClaimFreeSlot(), &queue->slots[0]);
  EXPECT_EQ(queue->ClaimFreeSlot(), &queue->slots[2]);
  EXPECT_EQ(queue->ClaimFreeSlot(), nullptr);
}

TEST(QueuePush, OnAFullQueueChangesNothing) {
  PrivateQueue queue;
  FillQueue(*queue);
  std::vector<QueueSlot *> before(std::begin(queue->entries), std::end(queue->entries));
  QueueSlot extra{};
  EXPECT_FALSE(queue->Push(&extra));
  EXPECT_EQ(queue->count, 16);
  EXPECT_EQ(std::vector<QueueSlot *>(std::begin(queue->entries), std::end(queue->entries)), before);
}

TEST(QueueRelease, WipesTheSlotBeforeFreeingIt) {
  PrivateQueue queue;
  ASSERT_EQ(Append(queue, Pattern(2048, 7)), TORVA_QUEUE_APPENDED);
  QueueSlot *slot = queue->TryPop().slot;
  ASSERT_NE(slot, nullptr);
  queue->ReleaseSlot(slot);
  EXPECT_EQ(slot->inUse, 0);
  EXPECT_EQ(slot->length, 0);
  EXPECT_TRUE(std::all_of(std::begin(slot->buffer), std::end(slot->buffer), [](unsigned char b) { return b == 0; }));
  queue->ReleaseSlot(nullptr);  // ignored
}

TEST(QueueDrain, OnAnEmptyQueueWaitsOnceAndChangesNothing) {
  PrivateQueue queue;
  const auto start = steady_clock::now();
  queue->Drain();
  EXPECT_GE(Since(start), kAboutDrainWait);
  EXPECT_EQ(queue->count, 0);
  EXPECT_EQ(SlotsInUse(*queue), 0);
}

TEST(QueueDrain, FreesEveryAnnouncedEntry) {
  PrivateQueue queue;
  for (uint32_t seed = 0; seed < 3; ++seed) ASSERT_EQ(Append(queue, Pattern(100, seed)), TORVA_QUEUE_APPENDED);
  const auto start = steady_clock::now();
  queue->Drain();
  EXPECT_GE(Since(start), kAboutDrainWait);  // the last wait found nothing
  EXPECT_EQ(queue->count, 0);
  EXPECT_EQ(SlotsInUse(*queue), 0);
  EXPECT_EQ(TakeAllUnits(queue->semaphore), 0);
}

// With either object missing Drain stops before waiting: the announced entry
// and its semaphore unit are still there afterwards.
TEST(QueueDrain, StopsAtOnceWithoutItsObjects) {
  for (HANDLE ThreadSafeDataQueue::*missing : {&ThreadSafeDataQueue::semaphore, &ThreadSafeDataQueue::mutex}) {
    PrivateQueue queue;
    ASSERT_EQ(Append(queue, Pattern(10, 8)), TORVA_QUEUE_APPENDED);
    HANDLE kept = (*queue).*missing;
    (*queue).*missing = nullptr;
    queue->Drain();
    (*queue).*missing = kept;
    EXPECT_EQ(queue->count, 1);
    EXPECT_EQ(TakeAllUnits(queue->semaphore), 1);
  }
}

}  // namespace
}  // namespace torva::test
