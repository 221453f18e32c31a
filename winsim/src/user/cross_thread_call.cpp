/*
 * Runs work on the thread that serves a message queue while the calling thread blocks for the
 * result. CallOnThread puts the call in the target's incoming list; RunIncomingCalls moves it to
 * the running list, runs it without the wait lock, stores the result and wakes the waiters. A
 * caller that waits also serves its own queue, so two threads calling each other do not deadlock.
 */
#include "user/cross_thread_call.h"

#include <algorithm>
#include <chrono>

#include "kernel/thread_state.h"
#include "kernel/waits.h"

namespace winsim {
namespace {

using Clock = std::chrono::steady_clock;

bool Finished(const CrossThreadCall &call) {
  return call.state == CrossThreadCall::State::Done || call.state == CrossThreadCall::State::Abandoned;
}

// Takes a call out of the queue's waiting list if it is still there. Wait
// lock held.
void Withdraw(MessageQueue &queue, const std::shared_ptr<CrossThreadCall> &call) {
  auto found = std::find(queue.incoming.begin(), queue.incoming.end(), call);
  if (found != queue.incoming.end()) queue.incoming.erase(found);
  // A call already running keeps its state and finishes; the runner's shared pointer keeps it
  // alive after the caller has left.
  if (call->state == CrossThreadCall::State::Pending) call->state = CrossThreadCall::State::Abandoned;
}

}  // namespace

bool CallOnThread(MessageQueue &target, std::function<LRESULT()> work, DWORD milliseconds, LRESULT *result) {
  if (target.threadId == CurrentThread().id) {  // on its own thread a call is a plain call
    *result = work();
    return true;
  }
  auto call = std::make_shared<CrossThreadCall>(std::move(work));
  {
    WaitLock lock;
    if (!target.alive) return false;
    target.incoming.push_back(call);
  }
  WakeWaiters();

  // The caller's own queue, if it has one: calls for it run while it waits.
  const std::shared_ptr<MessageQueue> own = CurrentQueueIfAny();
  const bool bounded = milliseconds != INFINITE;
  // Fixed once, so time spent on the caller's own incoming calls counts: of 500 ms, 200 spent
  // there leave at most 300 to wait.
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(bounded ? milliseconds : 0);

  for (;;) {
    bool ownCallsWaiting = false;
    {
      WaitLock lock;
      DWORD remaining = INFINITE;
      if (bounded) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        remaining = left > 0 ? static_cast<DWORD>(left) : 0;
      }
      // The result is ignored because the state, read under the same lock, tells why the wait
      // ended.
      WaitUntil(lock.Lock(), remaining, [&] { return Finished(*call) || (own && !own->incoming.empty()); });
      if (call->state == CrossThreadCall::State::Done) {
        *result = call->result;
        return true;
      }
      if (call->state == CrossThreadCall::State::Abandoned) return false;
      ownCallsWaiting = own && !own->incoming.empty();
      // Own calls go before giving up: they run first, and the next round tests this call once
      // more.
      if (!ownCallsWaiting && (CurrentThreadTerminated() || (bounded && Clock::now() >= deadline))) {
        Withdraw(target, call);
        return false;
      }
    }
    // Outside the lock's scope, since RunIncomingCalls takes the same non-recursive mutex.
    if (ownCallsWaiting) RunIncomingCalls(*own);
  }
}

bool RunIncomingCalls(MessageQueue &queue) {
  bool ranAny = false;
  for (;;) {
    std::shared_ptr<CrossThreadCall> call;
    {
      WaitLock lock;
      if (queue.incoming.empty()) break;
      call = queue.incoming.front();
      // Both list moves happen under one lock, so AbandonCalls finds the call in one list or the
      // other.
      queue.incoming.pop_front();
      call->state = CrossThreadCall::State::Running;
      queue.running.push_back(call);
    }
    const LRESULT result = call->Run();
    {
      WaitLock lock;
      auto found = std::find(queue.running.begin(), queue.running.end(), call);
      if (found != queue.running.end()) queue.running.erase(found);
      // AbandonCalls may have marked the call while it ran; the result is then dropped.
      if (call->state == CrossThreadCall::State::Running) {
        call->result = result;
        call->state = CrossThreadCall::State::Done;
      }
    }
    WakeWaiters();
    ranAny = true;
  }
  return ranAny;
}

// Takes no lock and wakes nobody: the wait lock must be held, and blocked callers notice the new
// state once WakeWaiters is called.
void AbandonCalls(MessageQueue &queue) {
  for (const std::shared_ptr<CrossThreadCall> &call : queue.incoming) call->state = CrossThreadCall::State::Abandoned;
  for (const std::shared_ptr<CrossThreadCall> &call : queue.running) call->state = CrossThreadCall::State::Abandoned;
  queue.incoming.clear();
  queue.running.clear();
}

}  // namespace winsim
