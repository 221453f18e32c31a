// Append and pop through the shared data queue (producer protocol, semaphore
// wait, TryPop, ReleaseSlot with its wipe) beside a bare queue of the same
// shape on std::mutex and std::condition_variable.
#include <benchmark/benchmark.h>

#include <array>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

#include "platform/win32.h"
#include "queue/thread_safe_data_queue.h"
#include "torva/queue_abi.h"

namespace {

using torva::QueuePop;
using torva::QueueSlot;
using torva::ThreadSafeDataQueue;

// The shared queue in zeroed memory with unnamed objects, as in static storage.
class SharedQueue {
 public:
  SharedQueue()
      : memory_(std::calloc(1, sizeof(ThreadSafeDataQueue))),
        queue_(new (memory_) ThreadSafeDataQueue(nullptr, nullptr)) {}
  ~SharedQueue() {
    queue_->~ThreadSafeDataQueue();
    std::free(memory_);
  }
  SharedQueue(const SharedQueue &) = delete;
  SharedQueue &operator=(const SharedQueue &) = delete;

  bool Append(const unsigned char *bytes, int length) {
    return torva_queue_append(reinterpret_cast<TorvaSharedQueue *>(queue_), bytes, length) == TORVA_QUEUE_APPENDED;
  }
  // Waits for an announced entry, takes it, hands its length to the caller
  // and frees the slot; 0 when nothing was taken.
  int32_t Take() {
    if (WaitForSingleObject(queue_->semaphore, INFINITE) != WAIT_OBJECT_0) return 0;
    const QueuePop popped = queue_->TryPop();
    if (popped.slot == nullptr) return 0;
    const int32_t length = popped.slot->length;
    benchmark::DoNotOptimize(popped.slot->data[0]);
    queue_->ReleaseSlot(popped.slot);
    return length;
  }

 private:
  void *memory_;
  ThreadSafeDataQueue *queue_;
};

// The same 16 slots of 2048 bytes, guarded by std::mutex, announced by a
// condition variable; no wipe.
class StdQueue {
 public:
  bool Append(const unsigned char *bytes, int length) {
    std::lock_guard<std::mutex> hold(lock_);
    if (count_ == kSlots) return false;
    Slot &slot = slots_[(head_ + count_) % kSlots];
    std::memcpy(slot.buffer, bytes, static_cast<std::size_t>(length));
    slot.length = length;
    ++count_;
    announced_.notify_one();
    return true;
  }
  int32_t Take() {
    std::unique_lock<std::mutex> hold(lock_);
    announced_.wait(hold, [&] { return count_ > 0; });
    Slot &slot = slots_[head_];
    head_ = (head_ + 1) % kSlots;
    --count_;
    benchmark::DoNotOptimize(slot.buffer[0]);
    return slot.length;
  }

 private:
  static constexpr int kSlots = 16;
  struct Slot {
    int32_t length = 0;
    unsigned char buffer[2048];
  };
  std::mutex lock_;
  std::condition_variable announced_;
  std::array<Slot, kSlots> slots_;
  int head_ = 0;
  int count_ = 0;
};

// One thread appends and takes in turn.
template <class Queue>
void BM_AppendTake(benchmark::State &state) {
  Queue queue;
  const std::vector<unsigned char> bytes(static_cast<std::size_t>(state.range(0)), 0x5A);
  const int length = static_cast<int>(bytes.size());
  for (auto _ : state) {
    queue.Append(bytes.data(), length);
    benchmark::DoNotOptimize(queue.Take());
  }
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

// A producer thread appends (retrying while the queue is full) while the
// benchmark thread takes.
template <class Queue>
struct Producer {
  Queue *queue;
  const std::vector<unsigned char> *bytes;
  int entries;

  static DWORD WINAPI Run(LPVOID self) {
    const Producer &producer = *static_cast<const Producer *>(self);
    const int length = static_cast<int>(producer.bytes->size());
    for (int i = 0; i < producer.entries; ++i) {
      while (!producer.queue->Append(producer.bytes->data(), length)) Sleep(0);
    }
    return 0;
  }
};

template <class Queue>
void BM_ProducerConsumer(benchmark::State &state) {
  constexpr int kBatch = 1000;
  Queue queue;
  const std::vector<unsigned char> bytes(static_cast<std::size_t>(state.range(0)), 0x5A);
  Producer<Queue> producer{&queue, &bytes, kBatch};
  for (auto _ : state) {
    HANDLE thread = CreateThread(nullptr, 0, &Producer<Queue>::Run, &producer, 0, nullptr);
    if (thread == nullptr) {
      state.SkipWithError("CreateThread failed");
      break;
    }
    for (int taken = 0; taken < kBatch;) {
      if (queue.Take() > 0) ++taken;
    }
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
}

BENCHMARK_TEMPLATE(BM_AppendTake, SharedQueue)->Arg(16)->Arg(2048);
BENCHMARK_TEMPLATE(BM_AppendTake, StdQueue)->Arg(16)->Arg(2048);
BENCHMARK_TEMPLATE(BM_ProducerConsumer, SharedQueue)->Arg(64)->UseRealTime();
BENCHMARK_TEMPLATE(BM_ProducerConsumer, StdQueue)->Arg(64)->UseRealTime();

}  // namespace
