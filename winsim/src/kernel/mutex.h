// Mutex objects: owned by one thread at a time, recursively (the owner's
// waits succeed at once and count up; it releases once per acquisition).
// A mutex whose owner ends without releasing it is abandoned: the next
// thread to acquire it is told so (WAIT_ABANDONED) and becomes its owner.
#pragma once

#include <memory>

#include "kernel/waits.h"

namespace winsim {

class Mutex : public WaitableObject, public std::enable_shared_from_this<Mutex> {
 public:
  // Wait lock held for the three overrides and Abandon.
  bool IsSignaled(DWORD threadId) const override;
  bool Acquire(DWORD threadId) override;
  bool HeldBriefly(DWORD threadId) const override { return owner_ != 0 && owner_ != threadId; }

  // Makes the calling thread the owner of a fresh mutex (CreateMutexA with
  // initialOwner). Takes the wait lock.
  void TakeInitialOwnership();

  // Releases one acquisition by the calling thread; false when it does not
  // own the mutex. Takes the wait lock.
  bool Release();

  // Abandons the mutex if `threadId` owns it.
  void Abandon(DWORD threadId);

 private:
  // Guarded by the wait lock.
  DWORD owner_ = 0;
  unsigned recursion_ = 0;
  bool abandoned_ = false;
};

}  // namespace winsim
