#include "connector/read.h"

#include <algorithm>
#include <cstring>

#include "connector/process_objects.h"
#include "connector/session_state.h"
#include "monitor/connector_device.h"
#include "platform/handle_owners.h"
#include "queue/reader_thread.h"
#include "queue/thread_safe_data_queue.h"

namespace torva {
namespace {

constexpr int kInterrupted = -100;
// Without an interrupt event the semaphore is waited for in slices, so that
// Close or a detach can still end the wait.
constexpr DWORD kTeardownPollMs = 50;

// Resets the interrupt event unless the session is being torn down (whoever
// tears it down has signalled the event already, or is about to), or an
// Interrupt(1) came since the Read began: that one is this Read's, and the
// event stays signalled, so the wait ends with it.
enum class Reset { Done, Failed, TearingDown, InterruptedSinceBegin };

Reset ResetInterrupt(const HookUse &use, HANDLE interruptEvent) {
  Session &session = Session::Instance();
  std::lock_guard<Mutex> held(session.Lock());
  const SessionState &state = session.State();
  if (state.TearingDown()) return Reset::TearingDown;
  if (state.interruptsGiven != use.InterruptsAtBegin()) return Reset::InterruptedSinceBegin;
  return ResetEvent(interruptEvent) ? Reset::Done : Reset::Failed;
}

enum class Wait { Entry, Interrupted, Nothing };

Wait WaitOnSemaphoreAlone(const HookUse &use, HANDLE semaphore, DWORD timeoutMs) {
  DWORD remaining = timeoutMs;
  for (;;) {
    const DWORD slice = timeoutMs == INFINITE ? kTeardownPollMs : std::min(remaining, kTeardownPollMs);
    const DWORD result = WaitForSingleObject(semaphore, slice);
    if (result == WAIT_OBJECT_0) return Wait::Entry;
    if (result != WAIT_TIMEOUT) return Wait::Nothing;
    if (use.TearingDown()) return Wait::Interrupted;
    if (timeoutMs != INFINITE) {
      remaining -= slice;
      if (remaining == 0) return Wait::Nothing;
    }
  }
}

Wait WaitForEntry(const HookUse &use, HANDLE semaphore, HANDLE interruptEvent, DWORD timeoutMs) {
  if (interruptEvent == nullptr) return WaitOnSemaphoreAlone(use, semaphore, timeoutMs);
  const HANDLE objects[2] = {semaphore, interruptEvent};
  switch (WaitForMultipleObjects(2, objects, FALSE, timeoutMs)) {
    case WAIT_OBJECT_0:
      return Wait::Entry;
    case WAIT_OBJECT_0 + 1:
      ResetEvent(interruptEvent);
      return Wait::Interrupted;
    default:
      return Wait::Nothing;
  }
}

constexpr DWORD kGiveBackPauseMs = 10;

// What is left of `timeoutMs` since `start` (GetTickCount), INFINITE for no
// limit.
DWORD Remaining(DWORD start, DWORD timeoutMs) {
  if (timeoutMs == INFINITE) return INFINITE;
  const DWORD elapsed = GetTickCount() - start;
  return elapsed >= timeoutMs ? 0 : timeoutMs - elapsed;
}

// Pauses `milliseconds` unless an interrupt (or the session's teardown)
// comes first.
bool PausedUntilInterrupted(const HookUse &use, HANDLE interruptEvent, DWORD milliseconds) {
  if (interruptEvent == nullptr) {
    Sleep(milliseconds);
    return use.TearingDown();
  }
  if (WaitForSingleObject(interruptEvent, milliseconds) != WAIT_OBJECT_0) return false;
  ResetEvent(interruptEvent);
  return true;
}

// Waits for an entry of this process's own queue and takes it into
// `popped`. The semaphore is named and so shared by every process that loaded
// the connector, each with a queue of its own: an announcement that finds
// the queue empty is another process's. It is given back, and the wait goes
// on for what is left of the timeout after a short pause, in which that
// process's waiting Read takes it.
Wait WaitForOwnEntry(const HookUse &use, ThreadSafeDataQueue &queue, HANDLE interruptEvent, DWORD timeoutMs,
                     QueuePop &popped) {
  const DWORD start = GetTickCount();
  for (;;) {
    const Wait waited = WaitForEntry(use, queue.semaphore, interruptEvent, Remaining(start, timeoutMs));
    if (waited != Wait::Entry) return waited;
    popped = queue.TryPop();
    if (!popped.empty) return Wait::Entry;
    queue.GiveBackAnnouncement();
    const DWORD pause = std::min(kGiveBackPauseMs, Remaining(start, timeoutMs));
    if (pause == 0) return Wait::Nothing;
    if (PausedUntilInterrupted(use, interruptEvent, pause)) return Wait::Interrupted;
  }
}

// Removes the hook that this Read installed, when the Read gives up before
// its wait; the result does not matter then.
void RemoveHook(const HookTable &hooks) {
  if (hooks.uninstallHook != nullptr) hooks.uninstallHook();
}

// A Read's reader thread: fetches the keyboard's answer from the device
// object into the shared queue.
DWORD WINAPI ReaderThread(LPVOID moduleReference) {
  return RunReaderThread(moduleReference, TheDevice(), SharedQueue());
}

}  // namespace

CallResult ReadTransaction(void *buffer, int32_t capacity, uint32_t timeoutMs) {
  if (buffer == nullptr && capacity > 0) {  // nowhere to copy an entry to: refused before the hook is installed
    return Failed(-1, TORVA_ERROR_INVALID_ARGUMENT);
  }
  HookUse use;
  switch (use.BeginRead()) {
    case HookUse::ReadStart::Started:
      break;
    case HookUse::ReadStart::AnotherRead:
    case HookUse::ReadStart::Closing:
      return Failed(-1, TORVA_ERROR_BUSY);
    case HookUse::ReadStart::Detaching:
      return Failed(-1, TORVA_ERROR_DEVICE_NOT_CONNECTED);
  }
  if (!TheDevice().IsOpened()) {
    return Failed(-1, use.SessionOpen() ? TORVA_ERROR_DEVICE_NOT_CONNECTED : TORVA_ERROR_NOT_OPEN);
  }

  const HookTable &hooks = use.Hooks();
  if (hooks.clearData == nullptr) return Failed(-1, TORVA_ERROR_HOOK_LIBRARY_MISSING);
  hooks.clearData();

  ThreadSafeDataQueue &queue = SharedQueue();
  if (hooks.setupHook == nullptr || hooks.setupHook(&queue) == 0) {
    RemoveHook(hooks);
    return Failed(-2, TORVA_ERROR_HOOK_NOT_INSTALLED);
  }

  const KernelHandle reader(StartReaderThread(&ReaderThread));
  if (!reader) {
    const DWORD reason = PlatformReason(TORVA_ERROR_INTERNAL);
    RemoveHook(hooks);
    return Failed(-1, reason);
  }

  CallResult outcome = Failed(0, TORVA_ERROR_TIMEOUT);
  const HANDLE interruptEvent = use.InterruptEvent();
  Wait waited = Wait::Nothing;
  if (interruptEvent != nullptr) {
    switch (ResetInterrupt(use, interruptEvent)) {
      case Reset::Failed: {
        const DWORD reason = PlatformReason(TORVA_ERROR_INTERNAL);
        RemoveHook(hooks);
        return Failed(-1, reason);
      }
      case Reset::TearingDown:
        waited = Wait::Interrupted;
        break;
      case Reset::Done:
      case Reset::InterruptedSinceBegin:
        break;
    }
  }

  QueueSlot *slot = nullptr;
  if (waited != Wait::Interrupted && queue.semaphore != nullptr && queue.mutex != nullptr) {
    QueuePop popped;
    waited = WaitForOwnEntry(use, queue, interruptEvent, timeoutMs, popped);
    if (waited == Wait::Entry) {
      slot = popped.slot;
      if (slot != nullptr && popped.mutexReleased) outcome = Succeeded(1);
    }
  }
  if (waited == Wait::Interrupted) outcome = Failed(kInterrupted, TORVA_ERROR_INTERRUPTED);

  if (hooks.uninstallHook == nullptr || hooks.uninstallHook() == 0) {
    queue.ReleaseSlot(slot);
    return Failed(-3, TORVA_ERROR_HOOK_NOT_REMOVED);
  }
  if (outcome.value <= 0) {
    queue.ReleaseSlot(slot);
    return outcome;
  }

  // Only the hook library writes lengths outside 0..2048; such an entry is
  // never copied.
  const int32_t length = slot->length;
  if (length < 0 || length > static_cast<int32_t>(QueueSlot::kCapacity)) {
    queue.ReleaseSlot(slot);
    return Failed(-1, TORVA_ERROR_BAD_ENTRY);
  }
  if (length > capacity) {
    queue.ReleaseSlot(slot);
    return Failed(-1, TORVA_ERROR_BUFFER_TOO_SMALL);
  }
  // An empty entry copies nothing, and the buffer may then be NULL.
  if (length > 0) std::memcpy(buffer, slot->buffer, static_cast<size_t>(length));
  queue.ReleaseSlot(slot);
  return Succeeded(length);
}

}  // namespace torva
