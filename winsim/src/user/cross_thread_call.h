// Calls that one thread has another thread run: messages sent to a window of
// another thread and low-level hook procedures, which Windows runs on the
// thread that owns the window or the hook, while that thread waits inside
// GetMessageA, PeekMessageA or a SendMessageA of its own. The calling thread
// waits for the result, and while it waits it runs the calls that arrive for
// itself, so two threads that call each other do not deadlock.
#pragma once

#include <functional>
#include <memory>

#include "user/message_queue.h"

namespace winsim {

class CrossThreadCall {
 public:
  enum class State { Pending, Running, Done, Abandoned };

  explicit CrossThreadCall(std::function<LRESULT()> work) : work_(std::move(work)) {}

  // Guarded by the wait lock.
  State state = State::Pending;
  LRESULT result = 0;

  LRESULT Run() { return work_(); }

 private:
  // Everything the work needs is owned by the closure: a caller that gave up
  // waiting may be gone by the time it runs.
  const std::function<LRESULT()> work_;
};

// Runs `work` on the thread of `target` and waits up to `milliseconds`
// (INFINITE allowed) for its result. True with *result set when it ran to
// the end in time; false when the time passed (a call that had not started
// is withdrawn, one that had runs on and its result is dropped), when the
// target thread ended first, or when the calling thread was terminated.
bool CallOnThread(MessageQueue &target, std::function<LRESULT()> work, DWORD milliseconds, LRESULT *result);

// Runs, on the calling thread, every call waiting in its own queue. True when
// at least one ran.
bool RunIncomingCalls(MessageQueue &queue);

// Abandons every call waiting for or running on a queue whose thread ends.
// Wait lock held.
void AbandonCalls(MessageQueue &queue);

}  // namespace winsim
