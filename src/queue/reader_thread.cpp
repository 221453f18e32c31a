#include "queue/reader_thread.h"

#include <cstring>

#include "device/hid_feature_device.h"
#include "queue/secure_wipe.h"
#include "queue/thread_safe_data_queue.h"

namespace torva {
namespace {

constexpr uint32_t kAnswerCapacity = 1024;

// No exception may leave a thread routine: it would end the process.
DWORD FetchAnswerGuarded(HidFeatureDevice &device, ThreadSafeDataQueue &queue) noexcept {
  try {
    return FetchAnswerIntoQueue(device, queue);
  } catch (...) {
    return kReaderNoAnswer;
  }
}

}  // namespace

DWORD RunReaderThread(LPVOID moduleReference, HidFeatureDevice &device, ThreadSafeDataQueue &queue) {
  const DWORD exitCode = FetchAnswerGuarded(device, queue);
  if (moduleReference != nullptr) FreeLibraryAndExitThread(static_cast<HMODULE>(moduleReference), exitCode);
  return exitCode;
}

DWORD AppendAnswer(ThreadSafeDataQueue &queue, const unsigned char *answer, int32_t length) {
  if (length < 1 || length > static_cast<int32_t>(QueueSlot::kCapacity)) return kReaderAppended;
  if (queue.semaphore == nullptr || queue.mutex == nullptr) return kReaderAppended;
  if (WaitForSingleObject(queue.mutex, INFINITE) != WAIT_OBJECT_0) {
    ReleaseMutex(queue.mutex);  // releases an abandoned mutex this thread now owns
    return kReaderAppended;
  }
  QueueSlot *slot = queue.ClaimFreeSlot();
  if (slot == nullptr) {
    ReleaseMutex(queue.mutex);
    return kReaderAppended;
  }
  // Into the slot's own buffer: its `data` pointer is the hook library's to
  // read and may have been changed by it.
  std::memcpy(slot->buffer, answer, static_cast<size_t>(length));
  slot->length = length;
  const bool appended = queue.Push(slot);
  if (!appended) queue.ReleaseSlot(slot);
  ReleaseSemaphore(queue.semaphore, 1, nullptr);
  if (!ReleaseObtainedMutex(queue.mutex)) return kReaderAppended;
  return appended ? kReaderAppended : kReaderQueueFull;
}

DWORD FetchAnswerIntoQueue(HidFeatureDevice &device, ThreadSafeDataQueue &queue) {
  unsigned char answer[kAnswerCapacity];
  const int32_t length = device.Read(answer, kAnswerCapacity);
  const DWORD exitCode = length > 0 ? AppendAnswer(queue, answer, length) : kReaderNoAnswer;
  SecureWipe(answer, sizeof answer);  // the answer may carry card data
  return exitCode;
}

HANDLE StartReaderThread(LPTHREAD_START_ROUTINE routine) {
  HMODULE self = nullptr;
  GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<LPCSTR>(routine), &self);
  HANDLE thread = CreateThread(nullptr, 0, routine, self, 0, nullptr);
  if (thread == nullptr && self != nullptr) FreeLibrary(self);
  return thread;
}

}  // namespace torva
