// Event objects: manual-reset events stay signalled until reset and release
// every waiter; auto-reset events release one waiter and reset themselves.
// Other areas of winsim make events with
//   std::make_shared<Event>(manualReset, initiallySignaled)
// and signal them with Set from any thread.
#pragma once

#include "kernel/waits.h"

namespace winsim {

class Event : public WaitableObject {
 public:
  Event(bool manualReset, bool initiallySignaled) : manualReset_(manualReset), signaled_(initiallySignaled) {}

  // Take the wait lock themselves; Set wakes the waiters.
  void Set();
  void Reset();

  bool IsSignaled(DWORD threadId) const override;
  bool Acquire(DWORD threadId) override;

 private:
  const bool manualReset_;
  bool signaled_;  // guarded by the wait lock
};

}  // namespace winsim
