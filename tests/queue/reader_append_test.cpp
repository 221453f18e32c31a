// The reader thread's own append path (AppendAnswer) on a private queue: what
// it queues, when it raises the semaphore, and its exit codes.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "queue/reader_thread.h"
#include "queue/thread_safe_data_queue.h"
#include "queue_test_support.h"

namespace torva::test {
namespace {

constexpr DWORD kAppended = 0;
constexpr DWORD kQueueFull = static_cast<DWORD>(-3);

DWORD AppendAnswerOf(ThreadSafeDataQueue &queue, const std::vector<unsigned char> &answer) {
  return AppendAnswer(queue, answer.data(), static_cast<int32_t>(answer.size()));
}

int SlotsInUse(ThreadSafeDataQueue &queue) {
  return static_cast<int>(std::count_if(std::begin(queue.slots), std::end(queue.slots),
                                        [](const QueueSlot &slot) { return slot.inUse != 0; }));
}

bool Wiped(const QueueSlot &slot) {
  return slot.length == 0 &&
         std::all_of(std::begin(slot.buffer), std::end(slot.buffer), [](unsigned char b) { return b == 0; });
}

TEST(ReaderAppend, QueuesTheAnswerInTheLowestFreeSlotAndAnnouncesIt) {
  PrivateQueue queue;
  const std::vector<unsigned char> answer = Pattern(7, 1);
  EXPECT_EQ(AppendAnswerOf(*queue, answer), kAppended);
  ASSERT_EQ(queue->count, 1);
  EXPECT_EQ(queue->entries[0], &queue->slots[0]);
  EXPECT_EQ(queue->slots[0].length, 7);
  EXPECT_EQ(Held(queue->slots[0]), answer);
  EXPECT_EQ(TakeAllUnits(queue->semaphore), 1);
  EXPECT_TRUE(MutexIsFreeForOthers(queue->mutex));
}

// The queue as the append finds it, and what the append must leave.
struct BusyQueue {
  const char *name;
  std::function<void(ThreadSafeDataQueue &)> arrange;
  DWORD exitCode;
  int count;       // entries afterwards
  int slotsInUse;  // afterwards
  int units;       // semaphore units afterwards
};

void PrintTo(const BusyQueue &busy, std::ostream *out) { *out << busy.name; }
std::string NameOf(const ::testing::TestParamInfo<BusyQueue> &busy) { return busy.param.name; }

class ReaderAppendBusy : public ::testing::TestWithParam<BusyQueue> {};

TEST_P(ReaderAppendBusy, AnnouncesOnlyAPushAttempt) {
  PrivateQueue queue;
  GetParam().arrange(*queue);
  const std::vector<QueueSlot *> before(std::begin(queue->entries), std::end(queue->entries));

  EXPECT_EQ(AppendAnswerOf(*queue, Pattern(300, 2)), GetParam().exitCode);
  EXPECT_EQ(queue->count, GetParam().count);
  EXPECT_EQ(std::vector<QueueSlot *>(std::begin(queue->entries), std::end(queue->entries)), before);
  EXPECT_EQ(SlotsInUse(*queue), GetParam().slotsInUse);
  EXPECT_EQ(TakeAllUnits(queue->semaphore), GetParam().units);
  EXPECT_TRUE(MutexIsFreeForOthers(queue->mutex));
}

void ClaimAll(ThreadSafeDataQueue &queue) {
  for (int i = 0; i < ThreadSafeDataQueue::kSlotCount; ++i) queue.ClaimFreeSlot();
}
void QueueAll(ThreadSafeDataQueue &queue) {
  for (int i = 0; i < ThreadSafeDataQueue::kSlotCount; ++i) queue.Push(queue.ClaimFreeSlot());
}
// Only a producer that breaks the protocol gets here: 16 entries, and one of
// their slots freed behind the queue's back.
void QueueAllThenFreeOne(ThreadSafeDataQueue &queue) {
  QueueAll(queue);
  queue.ReleaseSlot(&queue.slots[5]);
}

INSTANTIATE_TEST_SUITE_P(Slots, ReaderAppendBusy,
                         ::testing::Values(
                             // No free slot: nothing is claimed, so nothing is announced.
                             BusyQueue{"AllSlotsClaimed", ClaimAll, kAppended, 0, 16, 0},
                             BusyQueue{"SixteenEntriesQueued", QueueAll, kAppended, 16, 16, 0},
                             // A free slot but no place: the slot is released again, and the
                             // push attempt still announced.
                             BusyQueue{"SixteenEntriesAndAFreeSlot", QueueAllThenFreeOne, kQueueFull, 16, 15, 1},
                             // ... also when the semaphore is at its maximum (the release fails).
                             BusyQueue{"SixteenEntriesAFreeSlotAndAFullSemaphore",
                                       [](ThreadSafeDataQueue &queue) {
                                         QueueAllThenFreeOne(queue);
                                         ReleaseSemaphore(queue.semaphore, ThreadSafeDataQueue::kSlotCount, nullptr);
                                       },
                                       kQueueFull, 16, 15, 16}),
                         NameOf);

TEST(ReaderAppend, ARefusedAnswerFreesTheSlotItClaimedWipedAgain) {
  PrivateQueue queue;
  QueueAllThenFreeOne(*queue);
  ASSERT_EQ(AppendAnswerOf(*queue, Pattern(300, 3)), kQueueFull);
  EXPECT_EQ(queue->slots[5].inUse, 0);
  EXPECT_TRUE(Wiped(queue->slots[5]));
}

// Refusals that leave the queue exactly as it was: no slot claimed, no unit.
TEST(ReaderAppend, RefusesQuietlyWhatItCannotQueue) {
  const std::vector<unsigned char> tooLong = Pattern(QueueSlot::kCapacity + 1, 4);
  const std::vector<unsigned char> fits = Pattern(QueueSlot::kCapacity, 5);
  struct Refusal {
    const char *name;
    std::function<DWORD(PrivateQueue &)> append;
  };
  const Refusal refusals[] = {
      {"longer than a slot", [&](PrivateQueue &q) { return AppendAnswerOf(*q, tooLong); }},
      {"negative length", [&](PrivateQueue &q) { return AppendAnswer(*q, fits.data(), -1); }},
      {"no semaphore",
       [&](PrivateQueue &q) {
         const HANDLE kept = q->semaphore;
         q->semaphore = nullptr;
         const DWORD exitCode = AppendAnswerOf(*q, fits);
         q->semaphore = kept;
         return exitCode;
       }},
      {"no mutex",
       [&](PrivateQueue &q) {
         const HANDLE kept = q->mutex;
         q->mutex = nullptr;
         const DWORD exitCode = AppendAnswerOf(*q, fits);
         q->mutex = kept;
         return exitCode;
       }},
      // A thread that ended holding the mutex left it abandoned.
      {"abandoned mutex",
       [&](PrivateQueue &q) {
         RunOnOwnThread([&] { WaitForSingleObject(q->mutex, 1000); });
         return AppendAnswerOf(*q, fits);
       }},
  };
  for (const Refusal &refusal : refusals) {
    SCOPED_TRACE(refusal.name);
    PrivateQueue queue;
    EXPECT_EQ(refusal.append(queue), kAppended);
    EXPECT_EQ(queue->count, 0);
    EXPECT_EQ(SlotsInUse(*queue), 0);
    EXPECT_EQ(TakeAllUnits(queue->semaphore), 0);
    EXPECT_TRUE(MutexIsFreeForOthers(queue->mutex));
  }
}

// A hook library that pointed a free slot's `data` elsewhere: the answer goes
// into the slot's own buffer, and the slot gets its pointer back when freed.
TEST(ReaderAppend, WritesOnlyIntoTheSlotsOwnBuffer) {
  PrivateQueue queue;
  std::vector<unsigned char> foreign(QueueSlot::kCapacity, 0xA5);
  const std::vector<unsigned char> pristine = foreign;
  queue->slots[0].data = foreign.data();

  const std::vector<unsigned char> answer = Pattern(64, 6);
  ASSERT_EQ(AppendAnswerOf(*queue, answer), kAppended);
  EXPECT_EQ(foreign, pristine);
  EXPECT_TRUE(std::equal(answer.begin(), answer.end(), queue->slots[0].buffer));

  const QueuePop popped = queue->TryPop();
  ASSERT_EQ(popped.slot, &queue->slots[0]);
  queue->ReleaseSlot(popped.slot);
  EXPECT_EQ(queue->slots[0].data, queue->slots[0].buffer);
}

}  // namespace
}  // namespace torva::test
