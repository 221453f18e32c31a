/*
 * Keeps each event as one flag under the wait lock. Set and Reset take that lock themselves, while
 * IsSignaled and Acquire rely on their caller holding it. The handle calls let ShouldFail force an
 * error before they touch any object.
 */
#include "kernel/event.h"

#include "faults.h"
#include "kernel/named_objects.h"

namespace winsim {

void Event::Set() {
  // Declared before the lock, so it is destroyed only after the lock is released.
  Wakeups wakeups;
  WaitLock lock;
  signaled_ = true;
  Waiters().WakeAll(wakeups);
}

void Event::Reset() {
  WaitLock lock;
  signaled_ = false;
}

bool Event::IsSignaled(DWORD) const { return signaled_; }

bool Event::Acquire(DWORD) {
  if (!manualReset_) signaled_ = false;
  // True would report an abandoned object, as in Mutex::Acquire; an event has no owner.
  return false;
}

}  // namespace winsim

using winsim::Event;

extern "C" HANDLE WINAPI CreateEventA(LPSECURITY_ATTRIBUTES, BOOL manualReset, BOOL initialState, LPCSTR name) {
  if (winsim::ShouldFail("CreateEventA")) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  return winsim::CreateKernelObject<Event>(
      name, [=] { return std::make_shared<Event>(manualReset != FALSE, initialState != FALSE); });
}

extern "C" HANDLE WINAPI OpenEventA(DWORD, BOOL, LPCSTR name) {
  if (winsim::ShouldFail("OpenEventA")) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return nullptr;
  }
  return winsim::OpenKernelObject<Event>(name);
}

namespace {

// SetEvent and ResetEvent: one change of the event a handle names.
BOOL ChangeEvent(const char *function, HANDLE event, void (Event::*change)()) {
  if (winsim::ShouldFail(function)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // This reference keeps the event alive during the change, even if another thread closes the
  // handle.
  std::shared_ptr<Event> target = winsim::LookupHandleAs<Event>(event);
  if (!target) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  ((*target).*change)();
  return TRUE;
}

}  // namespace

extern "C" BOOL WINAPI SetEvent(HANDLE event) { return ChangeEvent("SetEvent", event, &Event::Set); }

extern "C" BOOL WINAPI ResetEvent(HANDLE event) { return ChangeEvent("ResetEvent", event, &Event::Reset); }
