// One entry through the shared data queue, appended as the reader thread
// appends (AppendAnswer: mutex, claim, copy, push, semaphore, mutex) and
// taken as Read takes it (semaphore, TryPop under the mutex, ReleaseSlot with
// its wipe), against its floor: the six kernel-object calls the protocol
// needs, bare, on the same platform (wait and release the mutex, release the
// semaphore; wait the semaphore, wait and release the mutex). Both run on one
// thread, in batches that alternate.
#include <benchmark/benchmark.h>

#include <vector>

#include "figure.h"
#include "platform/win32.h"
#include "queue/reader_thread.h"
#include "queue/thread_safe_data_queue.h"
#include "zeroed_queue.h"

namespace {

using torva::QueuePop;
using torva::ThreadSafeDataQueue;
using torva::bench::Clock;
using torva::bench::Samples;
using torva::bench::ZeroedQueue;

constexpr int kBatch = 64;
constexpr int kBatches = 3000;

// Appends one entry and takes it again; false when either side failed.
bool AppendAndTake(ThreadSafeDataQueue &queue, const unsigned char *bytes, int32_t length) {
  if (torva::AppendAnswer(queue, bytes, length) != torva::kReaderAppended) return false;
  if (WaitForSingleObject(queue.semaphore, INFINITE) != WAIT_OBJECT_0) return false;
  const QueuePop popped = queue.TryPop();
  if (popped.slot == nullptr) return false;
  benchmark::DoNotOptimize(popped.slot->buffer[0]);
  queue.ReleaseSlot(popped.slot);
  return true;
}

// The floor: the protocol's kernel-object calls and nothing else.
void SixCalls(HANDLE semaphore, HANDLE mutex) {
  WaitForSingleObject(mutex, INFINITE);
  ReleaseSemaphore(semaphore, 1, nullptr);
  ReleaseMutex(mutex);
  WaitForSingleObject(semaphore, INFINITE);
  WaitForSingleObject(mutex, INFINITE);
  ReleaseMutex(mutex);
}

double NanosecondsPerEntry(Clock::time_point start) {
  return std::chrono::duration<double, std::nano>(Clock::now() - start).count() / kBatch;
}

void BM_QueueAppendTake(benchmark::State &state) {
  state.SetLabel("Queue append + take per entry of " + std::to_string(state.range(0)) +
                 " bytes | floor: the protocol's six kernel-object calls, bare");
  ZeroedQueue queue;
  HANDLE semaphore = CreateSemaphoreA(nullptr, 0, ThreadSafeDataQueue::kSlotCount, nullptr);
  HANDLE mutex = CreateMutexA(nullptr, FALSE, nullptr);
  if (!queue.Usable() || semaphore == nullptr || mutex == nullptr) {
    state.SkipWithError("the queue's objects could not be made");
    return;
  }
  const std::vector<unsigned char> bytes(static_cast<std::size_t>(state.range(0)), 0x5A);
  const auto length = static_cast<int32_t>(bytes.size());
  Samples measured(kBatches);
  Samples floor(kBatches);
  for (auto _ : state) {
    Clock::time_point start = Clock::now();
    for (int i = 0; i < kBatch; ++i) {
      if (!AppendAndTake(queue.Get(), bytes.data(), length)) state.SkipWithError("an entry was lost");
    }
    const double perEntry = NanosecondsPerEntry(start);
    start = Clock::now();
    for (int i = 0; i < kBatch; ++i) SixCalls(semaphore, mutex);
    floor.Add(NanosecondsPerEntry(start));
    measured.Add(perEntry);
    state.SetIterationTime(perEntry * kBatch / 1e9);
  }
  CloseHandle(semaphore);
  CloseHandle(mutex);
  state.SetItemsProcessed(state.iterations() * kBatch);
  torva::bench::Report(state, "median", "ns", measured.Median(), floor.Median());
}
BENCHMARK(BM_QueueAppendTake)->Arg(16)->Arg(2048)->Iterations(kBatches)->UseManualTime();

}  // namespace
