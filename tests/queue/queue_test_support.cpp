#include "queue_test_support.h"

#include <cstdlib>
#include <new>

namespace torva::test {
namespace {

DWORD WINAPI RunWork(LPVOID work) {
  (*static_cast<const std::function<void()> *>(work))();
  return 0;
}

}  // namespace

PrivateQueue::PrivateQueue(const char *semaphoreName, const char *mutexName)
    : memory_(std::calloc(1, sizeof(ThreadSafeDataQueue))),
      queue_(new (memory_) ThreadSafeDataQueue(semaphoreName, mutexName)) {}

PrivateQueue::~PrivateQueue() {
  Destroy();
  std::free(memory_);
}

void PrivateQueue::Destroy() {
  if (queue_ == nullptr) return;
  queue_->~ThreadSafeDataQueue();
  queue_ = nullptr;
}

HANDLE StartThread(std::function<void()> *work) { return CreateThread(nullptr, 0, &RunWork, work, 0, nullptr); }

void RunOnOwnThread(const std::function<void()> &work) {
  HANDLE thread = CreateThread(nullptr, 0, &RunWork, const_cast<std::function<void()> *>(&work), 0, nullptr);
  if (thread == nullptr) std::abort();
  WaitForSingleObject(thread, INFINITE);
  CloseHandle(thread);
}

bool MutexIsFreeForOthers(HANDLE mutex) {
  bool free = false;
  RunOnOwnThread([&] {
    const DWORD waited = WaitForSingleObject(mutex, 0);
    free = waited == WAIT_OBJECT_0;
    if (waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED) ReleaseMutex(mutex);
  });
  return free;
}

int TakeAllUnits(HANDLE semaphore) {
  int units = 0;
  while (units <= TORVA_QUEUE_SLOT_COUNT && WaitForSingleObject(semaphore, 0) == WAIT_OBJECT_0) ++units;
  return units;
}

std::vector<unsigned char> Pattern(std::size_t length, uint32_t seed) {
  std::vector<unsigned char> bytes(length);
  uint32_t state = seed * 2654435761u + 1;
  for (unsigned char &byte : bytes) {
    state = state * 1103515245u + 12345u;
    byte = static_cast<unsigned char>(state >> 16);
  }
  return bytes;
}

int Append(PrivateQueue &queue, const std::vector<unsigned char> &bytes) {
  return torva_queue_append(queue.Shared(), bytes.data(), static_cast<int>(bytes.size()));
}

std::vector<unsigned char> Held(const QueueSlot &slot) {
  if (slot.length <= 0) return {};
  return std::vector<unsigned char>(slot.data, slot.data + slot.length);
}

}  // namespace torva::test
