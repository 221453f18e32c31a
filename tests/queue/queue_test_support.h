// Helpers of the queue tests: a private queue in zeroed memory, Win32 threads
// for work that must run on a thread of its own, and entry patterns.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "platform/win32.h"
#include "queue/thread_safe_data_queue.h"
#include "torva/queue_abi.h"

namespace torva::test {

// A queue of the test's own, built in zeroed memory as the process-wide queue
// is built in static storage. Null names (the default) give unnamed kernel
// objects, so that tests running side by side never share them.
class PrivateQueue {
 public:
  explicit PrivateQueue(const char *semaphoreName = nullptr, const char *mutexName = nullptr);
  ~PrivateQueue();
  PrivateQueue(const PrivateQueue &) = delete;
  PrivateQueue &operator=(const PrivateQueue &) = delete;

  ThreadSafeDataQueue &operator*() { return *queue_; }
  ThreadSafeDataQueue *operator->() { return queue_; }
  // The same object as the hook library sees it.
  TorvaSharedQueue *Shared() { return reinterpret_cast<TorvaSharedQueue *>(queue_); }
  // Runs the destructor now; the memory stays readable until the end.
  void Destroy();

 private:
  void *memory_;
  ThreadSafeDataQueue *queue_;
};

// Starts `work` on a thread made with CreateThread and waits for it to end.
void RunOnOwnThread(const std::function<void()> &work);

// Starts `work` on a thread made with CreateThread; returns its handle.
HANDLE StartThread(std::function<void()> *work);

// Whether another thread can take the mutex at once (it gives it back).
bool MutexIsFreeForOthers(HANDLE mutex);

// Takes the semaphore's units one by one without waiting; how many there were.
int TakeAllUnits(HANDLE semaphore);

// Bytes that differ from one seed to the next and from position to position.
std::vector<unsigned char> Pattern(std::size_t length, uint32_t seed);

// Appends by the producer protocol.
int Append(PrivateQueue &queue, const std::vector<unsigned char> &bytes);

// The slot's bytes, as many as its length says.
std::vector<unsigned char> Held(const QueueSlot &slot);

}  // namespace torva::test
