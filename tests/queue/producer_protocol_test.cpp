// The producer protocol of torva/queue_abi.h against the C++ queue, from C and
// from C++.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <ostream>
#include <vector>

#include "c_producer.h"
#include "queue/thread_safe_data_queue.h"
#include "queue_test_support.h"

namespace torva::test {
namespace {

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
TEST(ProducerFromC, SeesTheLayoutOfTheCppQueue) {
  const CProducerLayout c = c_producer_layout();
  EXPECT_EQ(c.queueSize, sizeof(ThreadSafeDataQueue));
  EXPECT_EQ(c.count, offsetof(ThreadSafeDataQueue, count));
  EXPECT_EQ(c.entries, offsetof(ThreadSafeDataQueue, entries));
  EXPECT_EQ(c.semaphore, offsetof(ThreadSafeDataQueue, semaphore));
  EXPECT_EQ(c.mutex, offsetof(ThreadSafeDataQueue, mutex));
  EXPECT_EQ(c.slots, offsetof(ThreadSafeDataQueue, slots));
  EXPECT_EQ(c.slotSize, sizeof(QueueSlot));
  EXPECT_EQ(c.slotLength, offsetof(QueueSlot, length));
  EXPECT_EQ(c.slotConstructedFlag, offsetof(QueueSlot, constructedFlag));
  EXPECT_EQ(c.slotInUse, offsetof(QueueSlot, inUse));
  EXPECT_EQ(c.slotBuffer, offsetof(QueueSlot, buffer));
}
#pragma GCC diagnostic pop

struct AppendCase {
  int length;    // passed to the protocol
  int expected;  // bytes the entry holds
};

void PrintTo(const AppendCase &appendCase, std::ostream *out) { *out << "length " << appendCase.length; }

class ProducerFromCAppends : public ::testing::TestWithParam<AppendCase> {};

TEST_P(ProducerFromCAppends, AnEntryTheCppSidePopsByteExact) {
  PrivateQueue queue;
  const std::vector<unsigned char> bytes = Pattern(static_cast<std::size_t>(std::max(GetParam().length, 0)), 9);
  EXPECT_EQ(c_producer_append(&*queue, bytes.data(), GetParam().length), TORVA_QUEUE_APPENDED);
  EXPECT_EQ(TakeAllUnits(queue->semaphore), 1);
  EXPECT_TRUE(MutexIsFreeForOthers(queue->mutex));

  const QueuePop popped = queue->TryPop();
  ASSERT_NE(popped.slot, nullptr);
  EXPECT_EQ(popped.slot, &queue->slots[0]);
  const std::vector<unsigned char> kept(bytes.begin(), bytes.begin() + GetParam().expected);
  EXPECT_EQ(Held(*popped.slot), kept);
  EXPECT_EQ(popped.slot->length, GetParam().expected);
  EXPECT_EQ(queue->count, 0);
}

INSTANTIATE_TEST_SUITE_P(Lengths, ProducerFromCAppends,
                         ::testing::Values(AppendCase{1, 1}, AppendCase{7, 7}, AppendCase{2048, 2048},
                                           AppendCase{2049, 2048}, AppendCase{0, 0}, AppendCase{-5, 0}));

TEST(ProducerProtocol, WithoutAFreeSlotDropsTheBytesUnannounced) {
  PrivateQueue queue;
  for (int i = 0; i < ThreadSafeDataQueue::kSlotCount; ++i) ASSERT_NE(queue->ClaimFreeSlot(), nullptr);
  EXPECT_EQ(c_producer_append(&*queue, Pattern(8, 10).data(), 8), TORVA_QUEUE_NO_SLOT);
  EXPECT_EQ(queue->count, 0);
  EXPECT_EQ(TakeAllUnits(queue->semaphore), 0);
  EXPECT_TRUE(MutexIsFreeForOthers(queue->mutex));
}

// A producer that breaks the protocol (frees a slot it queued) leaves 16
// entries with a slot free: the next append finds the queue full, wipes and
// frees its slot again, and still announces.
TEST(ProducerProtocol, OnAFullQueueReleasesTheWipedSlotAndAnnounces) {
  PrivateQueue queue;
  for (int i = 0; i < ThreadSafeDataQueue::kSlotCount; ++i) ASSERT_TRUE(queue->Push(queue->ClaimFreeSlot()));
  QueueSlot &freed = queue->slots[5];
  queue->ReleaseSlot(&freed);

  EXPECT_EQ(Append(queue, Pattern(300, 11)), TORVA_QUEUE_FULL);
  EXPECT_EQ(queue->count, 16);
  EXPECT_EQ(freed.inUse, 0);
  EXPECT_EQ(freed.length, 0);
  EXPECT_TRUE(std::all_of(std::begin(freed.buffer), std::end(freed.buffer), [](unsigned char b) { return b == 0; }));
  EXPECT_EQ(TakeAllUnits(queue->semaphore), 1);
  EXPECT_TRUE(MutexIsFreeForOthers(queue->mutex));
}

// A count a faulty producer left below 0 is never used as an index: the
// append is refused as on a full queue, and nothing outside `entries` is
// written.
TEST(ProducerProtocol, ANegativeCountIsRefusedNotIndexed) {
  PrivateQueue queue;
  queue->count = -512;
  EXPECT_EQ(Append(queue, Pattern(8, 12)), TORVA_QUEUE_FULL);
  EXPECT_EQ(queue->count, -512);
  EXPECT_EQ(TakeAllUnits(queue->semaphore), 1);
  queue->count = 0;
}

TEST(ProducerProtocol, NeedsTheQueueAndBothObjects) {
  EXPECT_EQ(torva_queue_append(nullptr, "x", 1), TORVA_QUEUE_NO_QUEUE_OBJECTS);
  for (HANDLE ThreadSafeDataQueue::*missing : {&ThreadSafeDataQueue::semaphore, &ThreadSafeDataQueue::mutex}) {
    PrivateQueue queue;
    HANDLE kept = (*queue).*missing;
    (*queue).*missing = nullptr;
    EXPECT_EQ(Append(queue, Pattern(2, 12)), TORVA_QUEUE_NO_QUEUE_OBJECTS);
    (*queue).*missing = kept;
    EXPECT_EQ(queue->count, 0);
    EXPECT_EQ(queue->slots[0].inUse, 0);
  }
}

}  // namespace
}  // namespace torva::test
