// Several producers appending by the protocol while one consumer pops: every
// entry arrives once, byte-exact, and each producer's entries in its order.
// Meant for ThreadSanitizer as much as for the result.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstring>
#include <functional>
#include <vector>

#include "queue/thread_safe_data_queue.h"
#include "queue_test_support.h"

namespace torva::test {
namespace {

constexpr int kProducers = 4;
constexpr int kEntriesEach = 250;

uint32_t SeedOf(uint32_t producer, uint32_t sequence) { return producer * 100000u + sequence; }

// An entry: producer and sequence number, then a pattern of a length that
// varies with both.
std::vector<unsigned char> EntryBytes(uint32_t producer, uint32_t sequence) {
  const std::size_t length = 8 + (sequence * 131u + producer * 17u) % (QueueSlot::kCapacity - 8);
  std::vector<unsigned char> bytes = Pattern(length, SeedOf(producer, sequence));
  std::memcpy(bytes.data(), &producer, 4);
  std::memcpy(bytes.data() + 4, &sequence, 4);
  return bytes;
}

TEST(QueueConcurrency, ProducersAndAConsumerLoseAndRepeatNothing) {
  PrivateQueue queue;
  std::atomic<int> finished{0};
  std::atomic<int> unexpectedResults{0};

  std::array<std::function<void()>, kProducers> work;
  std::array<HANDLE, kProducers> threads{};
  for (uint32_t producer = 0; producer < kProducers; ++producer) {
    work[producer] = [&, producer] {
      for (uint32_t sequence = 0; sequence < kEntriesEach; ++sequence) {
        const std::vector<unsigned char> bytes = EntryBytes(producer, sequence);
        for (;;) {
          const int result = Append(queue, bytes);
          if (result == TORVA_QUEUE_APPENDED) break;
          if (result != TORVA_QUEUE_NO_SLOT) ++unexpectedResults;  // the consumer holds every slot
          Sleep(0);
        }
      }
      ++finished;
    };
    threads[producer] = StartThread(&work[producer]);
    ASSERT_NE(threads[producer], nullptr);
  }

  std::array<uint32_t, kProducers> nextSequence{};
  int received = 0;
  int wrong = 0;
  for (;;) {
    const bool producersDone = finished.load() == kProducers;
    WaitForSingleObject(queue->semaphore, 20);
    bool poppedAny = false;
    for (QueuePop popped = queue->TryPop(); popped.slot != nullptr; popped = queue->TryPop()) {
      poppedAny = true;
      const std::vector<unsigned char> held = Held(*popped.slot);
      uint32_t producer = kProducers;
      uint32_t sequence = 0;
      if (held.size() >= 8) {
        std::memcpy(&producer, held.data(), 4);
        std::memcpy(&sequence, held.data() + 4, 4);
      }
      if (producer >= kProducers || sequence != nextSequence[producer] || held != EntryBytes(producer, sequence)) {
        ++wrong;
      } else {
        ++nextSequence[producer];
      }
      ++received;
      queue->ReleaseSlot(popped.slot);
    }
    if (producersDone && !poppedAny) break;
  }

  for (HANDLE thread : threads) {
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
  }
  EXPECT_EQ(wrong, 0);
  EXPECT_EQ(unexpectedResults.load(), 0);
  EXPECT_EQ(received, kProducers * kEntriesEach);
  for (uint32_t sequence : nextSequence) EXPECT_EQ(sequence, static_cast<uint32_t>(kEntriesEach));
  EXPECT_EQ(queue->count, 0);
}

}  // namespace
}  // namespace torva::test
