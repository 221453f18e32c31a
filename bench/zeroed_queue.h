// A shared data queue of its own for a benchmark: in zeroed memory, as the
// connector's lives in static storage, with unnamed kernel objects so that
// it shares nothing with the process's queue.
#pragma once

#include <cstdlib>
#include <new>

#include "queue/thread_safe_data_queue.h"

namespace torva::bench {

class ZeroedQueue {
 public:
  ZeroedQueue()
      : memory_(std::calloc(1, sizeof(ThreadSafeDataQueue))),
        queue_(new (memory_) ThreadSafeDataQueue(nullptr, nullptr)) {}
  ~ZeroedQueue() {
    queue_->~ThreadSafeDataQueue();
    std::free(memory_);
  }
  ZeroedQueue(const ZeroedQueue &) = delete;
  ZeroedQueue &operator=(const ZeroedQueue &) = delete;

  ThreadSafeDataQueue &Get() { return *queue_; }
  bool Usable() const { return queue_->semaphore != nullptr && queue_->mutex != nullptr; }

 private:
  void *memory_;
  ThreadSafeDataQueue *queue_;
};

}  // namespace torva::bench
