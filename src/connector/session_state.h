// The process-wide session: what the exports share between Open and Close.
//
// The fields are guarded by one lock, taken only for a few loads and stores
// and never across a wait, a hook call or a device operation. A Read or a
// pass-through call copies the hooks (and the interrupt event) under the lock
// and counts itself as their user (HookUse); whoever tears the session down
// (Close, or the detach on the monitor thread) wakes a waiting Read through
// the interrupt event and then waits until no call uses them before it frees
// the hook library or closes the event, so no call ever enters an unloaded
// library or waits on a closed handle.
#pragma once

#include <cstdint>

#include "connector/hook_table.h"
#include "platform/locks.h"
#include "torva/connector.h"

namespace torva {

// The library's own callback that the device object calls after a loss
// (kind 0) and after the keyboard came back (kind 1).
using NotificationTrampolineFunction = int (*)(int kind, int arg);

struct SessionState {
  int32_t vendorId = 0;
  int32_t productId = 0;
  HookTable hooks;
  HANDLE interruptEvent = nullptr;
  NotificationTrampolineFunction trampoline = nullptr;
  TorvaAttachCallback attachCallback = nullptr;
  // From an Open that reached the device object until Close: no second
  // monitor, library reference or event may come into being.
  bool deviceSessionOpen = false;
  // The Open that claimed the device session returned 1: a further Open is
  // refused. After an Open that returned 0 a further Open first releases
  // what it left, as Close would.
  bool openReported = false;
  // Calls between taking the hooks (and the interrupt event) and their
  // return: Reads and pass-through calls.
  int hookUsers = 0;
  // A Read is between its first check and its return; a second concurrent
  // Read is refused.
  bool readInProgress = false;
  // Set while Close, or a detach on the monitor thread, tears the session
  // down, so that a Read that cannot be woken by an interrupt event gives up
  // its wait and no new Read starts. Kept apart, so that a detach and a
  // return of the keyboard during Close's stop leave Close's flag alone.
  bool closing = false;
  bool detaching = false;
  // The Closes that have ended a session so far. A detach compares it
  // around the host's callback: a Close from inside the callback has torn
  // the session down already, and an Open after it there owns what follows.
  uint32_t closes = 0;
  // The Interrupt(1) calls so far (the host's, Close's and a detach's). A
  // Read notes it as it begins and, before its wait, resets the interrupt
  // event only if none came since: an Interrupt given before the Read began
  // is cleared, one given after it always ends that Read.
  uint32_t interruptsGiven = 0;
  bool TearingDown() const { return closing || detaching; }
};

// The session's notification trampoline (null before Register and after
// Close), for the device object on the monitor thread.
NotificationTrampolineFunction SessionTrampoline();

// The one session and its lock.
class Session {
 public:
  static Session &Instance();

  Mutex &Lock() { return lock_; }
  // Held by Open and by Close for their whole run, so that the two never
  // interleave: a Close waits for an Open in progress and then undoes all of
  // it, and an Open that follows a Close starts from a closed session. Taken
  // before Lock(), never while holding it.
  Mutex &LifecycleLock() { return lifecycleLock_; }
  // Only with Lock() held.
  SessionState &State() { return state_; }

  // With `held` locking Lock(): waits until no call uses the hooks or the
  // interrupt event.
  void WaitForNoHookUsers(std::unique_lock<Mutex> &held);

 private:
  friend class HookUse;
  Mutex lock_;
  Mutex lifecycleLock_;
  ConditionVariable usersLeft_;
  SessionState state_;
};

// A call's use of the session's hooks and interrupt event: while it lives,
// the library stays loaded and the event open. Begin copies both under the
// lock.
class HookUse {
 public:
  HookUse() = default;
  HookUse(const HookUse &) = delete;
  HookUse &operator=(const HookUse &) = delete;
  ~HookUse();

  // Starts a pass-through use. Always succeeds.
  void Begin();
  // Starts a Read's use: Started, or (with nothing taken) why not.
  enum class ReadStart { Started, AnotherRead, Closing, Detaching };
  ReadStart BeginRead();

  const HookTable &Hooks() const { return hooks_; }
  HANDLE InterruptEvent() const { return interruptEvent_; }
  // True once Close or a detach has started to tear the session down.
  bool TearingDown() const;
  // Whether an Open had succeeded (and no Close followed) when the use began.
  bool SessionOpen() const { return sessionOpen_; }
  // Interrupt(1) calls counted when the use began.
  uint32_t InterruptsAtBegin() const { return interruptsAtBegin_; }

 private:
  void TakeLocked(SessionState &state);

  bool active_ = false;
  bool isRead_ = false;
  bool sessionOpen_ = false;
  uint32_t interruptsAtBegin_ = 0;
  HookTable hooks_;
  HANDLE interruptEvent_ = nullptr;
};

}  // namespace torva
