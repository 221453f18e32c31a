// The response reader thread: each Read starts one, which fetches the
// keyboard's feature-report answer through the device object and appends it
// to the shared data queue as one entry. Nobody waits for it; it ends by
// itself after one attempt.
//
// The thread holds its own reference on the connector's module from before it
// starts until it ends (it leaves through FreeLibraryAndExitThread), so a host
// that unloads the connector while a thread is still fetching never has the
// thread run unloaded code.
#pragma once

#include <cstdint>

#include "platform/win32.h"

namespace torva {

class HidFeatureDevice;
class ThreadSafeDataQueue;

// Exit codes.
enum ReaderExit : DWORD {
  kReaderAppended = 0,                        // appended, or refused quietly
  kReaderNoAnswer = static_cast<DWORD>(-1),   // the device gave no answer
  kReaderQueueFull = static_cast<DWORD>(-3),  // 16 entries queued; answer dropped
};

// Starts a reader thread running `routine` with a reference on the module
// that holds the routine (null when none could be taken); its handle, or
// null when it could not be started. The routine is the connector's, which
// owns the device and the queue the thread works on: it hands them with the
// reference to RunReaderThread.
HANDLE StartReaderThread(LPTHREAD_START_ROUTINE routine);

// A reader thread's whole run: fetches the answer into the queue, then ends
// the thread through FreeLibraryAndExitThread when it holds a module
// reference. No exception leaves it.
DWORD RunReaderThread(LPVOID moduleReference, HidFeatureDevice &device, ThreadSafeDataQueue &queue);

// The thread's work, without the module reference: fetch the answer from
// the device, then append it to the queue.
DWORD FetchAnswerIntoQueue(HidFeatureDevice &device, ThreadSafeDataQueue &queue);

// The append half, on any queue: one entry of `length` bytes (1 to the slot
// capacity; anything else is refused) by the producer protocol. Gives
// kReaderAppended when appended or refused (objects missing, mutex wait
// failed, no free slot, releasing the mutex failed), kReaderQueueFull when
// 16 entries were queued while a slot was free; the semaphore is raised once
// a slot was claimed, whether the entry was appended or not.
DWORD AppendAnswer(ThreadSafeDataQueue &queue, const unsigned char *answer, int32_t length);

}  // namespace torva
