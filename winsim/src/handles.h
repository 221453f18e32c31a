// The simulated platform's handle table: every handle winsim gives out
// (kernel objects, device files, device-information lists, registry keys,
// heaps, preparsed data, notifications, hooks) maps to one shared object.
#pragma once

#include <memory>

#include "winsim/windows.h"

namespace winsim {

// Base of everything a handle can name. Waitable objects override the
// signalling operations, which run under the wait lock (see waits.h).
class Object {
 public:
  virtual ~Object() = default;
  // True when a wait on the object would be satisfied now.
  virtual bool IsSignaled(DWORD /*threadId*/) const { return false; }
  // Called once a wait was satisfied by this object: consumes the signal
  // (auto-reset events, semaphores) or takes ownership (mutexes). Returns
  // true when the object reports itself abandoned to this waiter.
  virtual bool Acquire(DWORD /*threadId*/) { return false; }
  // Waitable objects are the only ones WaitFor* accepts.
  virtual bool IsWaitable() const { return false; }
  // Kernel object handles are the only ones CloseHandle closes; the others
  // (heaps, device-information lists, preparsed data, hooks, notifications)
  // are released by their own calls.
  virtual bool IsKernelHandle() const { return true; }
};

// Inserts the object and returns its new handle; handle values are never
// reused within a process, so a stale handle can never name another object.
HANDLE InsertHandle(std::shared_ptr<Object> object);

// The object a handle names, or null for an unknown or closed handle.
std::shared_ptr<Object> LookupHandle(HANDLE handle);

template <class T>
std::shared_ptr<T> LookupHandleAs(HANDLE handle) {
  return std::dynamic_pointer_cast<T>(LookupHandle(handle));
}

// Removes the handle; false when it was unknown.
bool RemoveHandle(HANDLE handle);

// Number of handles in the table.
int LiveHandleCount();

}  // namespace winsim
