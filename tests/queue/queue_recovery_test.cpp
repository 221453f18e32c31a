// A hook library that breaks the queue protocol: entries that are not the
// queue's own queued slots, and a count outside 0..16. The queue drops what
// it does not own, never touches memory through such an entry, and goes on
// delivering the proper entries.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "queue/thread_safe_data_queue.h"
#include "queue_test_support.h"

namespace torva::test {
namespace {

// Memory that is not the queue's: a heap block smaller than a slot, filled
// with a pattern, that looks like a slot holding 4 bytes.
class ForeignBlock {
 public:
  static constexpr std::size_t kSize = 64;
  ForeignBlock() : bytes_(kSize, 0xA5) {
    QueueSlot fake{};
    fake.data = bytes_.data() + sizeof fake.data;
    fake.length = 4;
    fake.inUse = 1;
    std::copy_n(reinterpret_cast<const unsigned char *>(&fake), offsetof(QueueSlot, buffer), bytes_.data());
    pristine_ = bytes_;
  }
  QueueSlot *AsSlot() { return reinterpret_cast<QueueSlot *>(bytes_.data()); }
  bool Untouched() const { return bytes_ == pristine_; }

 private:
  std::vector<unsigned char> bytes_;
  std::vector<unsigned char> pristine_;
};

// The bytes of what TryPop gives until the queue is empty. Every slot taken
// is held until the end, as a consumer still copying from it would, and then
// released.
std::vector<std::vector<unsigned char>> PopAll(ThreadSafeDataQueue &queue) {
  std::vector<std::vector<unsigned char>> popped;
  std::vector<QueueSlot *> held;
  for (QueuePop pop = queue.TryPop(); pop.slot != nullptr; pop = queue.TryPop()) {
    popped.push_back(Held(*pop.slot));
    held.push_back(pop.slot);
  }
  for (QueueSlot *slot : held) queue.ReleaseSlot(slot);
  return popped;
}

bool AllSlotsFree(ThreadSafeDataQueue &queue) {
  return std::all_of(std::begin(queue.slots), std::end(queue.slots), [](const QueueSlot &s) { return s.inUse == 0; });
}

// One bad entry a hook library lists between two proper ones, A and B.
struct BadEntry {
  const char *name;
  std::function<QueueSlot *(ThreadSafeDataQueue &, ForeignBlock &)> make;
};

void PrintTo(const BadEntry &bad, std::ostream *out) { *out << bad.name; }
std::string NameOf(const ::testing::TestParamInfo<BadEntry> &entry) { return entry.param.name; }

class QueueBadEntry : public ::testing::TestWithParam<BadEntry> {};

TEST_P(QueueBadEntry, IsDroppedUntouchedAndTheProperEntriesStillCome) {
  PrivateQueue queue;
  ForeignBlock foreign;
  const std::vector<unsigned char> a = Pattern(5, 1);
  const std::vector<unsigned char> b = Pattern(9, 2);
  ASSERT_EQ(Append(queue, a), TORVA_QUEUE_APPENDED);
  TorvaSharedQueue *hook = queue.Shared();
  hook->entries[hook->count++] = reinterpret_cast<TorvaQueueSlot *>(GetParam().make(*queue, foreign));
  ASSERT_EQ(Append(queue, b), TORVA_QUEUE_APPENDED);

  EXPECT_EQ(PopAll(*queue), (std::vector<std::vector<unsigned char>>{a, b}));
  EXPECT_TRUE(foreign.Untouched());
  EXPECT_EQ(queue->count, 0);
  EXPECT_TRUE(AllSlotsFree(*queue));
  EXPECT_TRUE(MutexIsFreeForOthers(queue->mutex));
}

INSTANTIATE_TEST_SUITE_P(
    HookLists, QueueBadEntry,
    ::testing::Values(
        BadEntry{"ForeignMemory", [](ThreadSafeDataQueue &, ForeignBlock &f) { return f.AsSlot(); }},
        BadEntry{"Null", [](ThreadSafeDataQueue &, ForeignBlock &) { return static_cast<QueueSlot *>(nullptr); }},
        // Inside the queue's own memory, but not where a slot starts: inside
        // the slot that B is about to take.
        BadEntry{"InsideASlot",
                 [](ThreadSafeDataQueue &q, ForeignBlock &) {
                   return reinterpret_cast<QueueSlot *>(reinterpret_cast<unsigned char *>(&q.slots[1]) + 8);
                 }},
        // A free slot: a producer could claim it while the consumer holds it.
        BadEntry{"AFreeSlot", [](ThreadSafeDataQueue &q, ForeignBlock &) { return &q.slots[9]; }},
        // A's slot a second time: it would be handed out twice.
        BadEntry{"ASlotListedTwice", [](ThreadSafeDataQueue &q, ForeignBlock &) { return q.entries[0]; }}),
    NameOf);

// Nothing that is not one of the queue's slots is wiped or freed, whoever
// hands it over.
TEST(QueueRelease, LeavesMemoryThatIsNoSlotAlone) {
  PrivateQueue queue;
  ForeignBlock foreign;
  queue->ReleaseSlot(foreign.AsSlot());
  EXPECT_TRUE(foreign.Untouched());
}

class QueueBadCount : public ::testing::TestWithParam<int32_t> {};

// A count the hook library set out of range: TryPop keeps only what the 16
// places really hold, leaves the handles behind `entries` alone, and the
// queue works on.
TEST_P(QueueBadCount, IsRepairedByTryPop) {
  PrivateQueue queue;
  const HANDLE semaphore = queue->semaphore;
  const HANDLE mutex = queue->mutex;
  const std::vector<unsigned char> a = Pattern(5, 3);
  ASSERT_EQ(Append(queue, a), TORVA_QUEUE_APPENDED);
  queue.Shared()->count = GetParam();

  // Above 16 the listed slot is still there; below 0 nothing is listed.
  const auto expected =
      GetParam() > 0 ? std::vector<std::vector<unsigned char>>{a} : std::vector<std::vector<unsigned char>>{};
  EXPECT_EQ(PopAll(*queue), expected);
  EXPECT_EQ(queue->count, 0);
  EXPECT_EQ(queue->semaphore, semaphore);
  EXPECT_EQ(queue->mutex, mutex);
  EXPECT_TRUE(MutexIsFreeForOthers(queue->mutex));

  const std::vector<unsigned char> c = Pattern(7, 4);
  ASSERT_EQ(Append(queue, c), TORVA_QUEUE_APPENDED);
  EXPECT_EQ(PopAll(*queue), (std::vector<std::vector<unsigned char>>{c}));
}

// A negative count reaching Push (the reader thread's append) must not place
// the entry in front of `entries`.
TEST_P(QueueBadCount, IsRepairedByPush) {
  PrivateQueue queue;
  queue.Shared()->count = GetParam();
  QueueSlot *slot = queue->ClaimFreeSlot();
  ASSERT_TRUE(queue->Push(slot));
  EXPECT_EQ(queue->count, 1);
  EXPECT_EQ(queue->entries[0], slot);
}

INSTANTIATE_TEST_SUITE_P(HookSets, QueueBadCount, ::testing::Values(40, 17, -1, -3, INT32_MIN));

}  // namespace
}  // namespace torva::test
