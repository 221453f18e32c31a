#include "kernel/event.h"

#include "faults.h"
#include "kernel/named_objects.h"

namespace winsim {

void Event::Set() {
  {
    WaitLock lock;
    signaled_ = true;
  }
  WakeWaiters();
}

void Event::Reset() {
  WaitLock lock;
  signaled_ = false;
}

bool Event::IsSignaled(DWORD) const { return signaled_; }

bool Event::Acquire(DWORD) {
  if (!manualReset_) signaled_ = false;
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

extern "C" HANDLE WINAPI OpenEventA(DWORD, BOOL, LPCSTR name) { return winsim::OpenKernelObject<Event>(name); }

extern "C" BOOL WINAPI SetEvent(HANDLE event) {
  if (winsim::ShouldFail("SetEvent")) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  std::shared_ptr<Event> target = winsim::LookupHandleAs<Event>(event);
  if (!target) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  target->Set();
  return TRUE;
}

extern "C" BOOL WINAPI ResetEvent(HANDLE event) {
  if (winsim::ShouldFail("ResetEvent")) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  std::shared_ptr<Event> target = winsim::LookupHandleAs<Event>(event);
  if (!target) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  target->Reset();
  return TRUE;
}
