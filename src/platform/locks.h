// The locks of the connector and the hook library: a mutex and a condition
// variable, used through std::lock_guard and std::unique_lock.
//
// On Windows they are the system's own slim reader/writer lock and condition
// variable. The C++ runtime's std::mutex and std::condition_variable of the
// toolchain's posix thread model would give every thread that waits on them
// a record (a duplicate of its thread handle and an event) under a TLS slot
// that the runtime takes once per load of the DLL and never gives back, so a
// host that loads and unloads the connector per transaction would run out of
// TLS slots within a day. An SRWLOCK needs no set-up and no clean-up: it is
// constant-initialised and trivially destructible, as static objects here
// must be.
//
// On Linux they are the standard ones, which ThreadSanitizer understands.
#pragma once

#include <chrono>
#include <mutex>

#ifdef _WIN32
#include "platform/win32.h"
#else
#include <condition_variable>
#endif

namespace torva {

#ifdef _WIN32

class Mutex {
 public:
  constexpr Mutex() = default;
  Mutex(const Mutex &) = delete;
  Mutex &operator=(const Mutex &) = delete;

  void lock() { AcquireSRWLockExclusive(&lock_); }
  bool try_lock() { return TryAcquireSRWLockExclusive(&lock_) != 0; }
  void unlock() { ReleaseSRWLockExclusive(&lock_); }
  SRWLOCK *native_handle() { return &lock_; }

 private:
  SRWLOCK lock_ = SRWLOCK_INIT;
};

class ConditionVariable {
 public:
  constexpr ConditionVariable() = default;
  ConditionVariable(const ConditionVariable &) = delete;
  ConditionVariable &operator=(const ConditionVariable &) = delete;

  template <class Predicate>
  void wait(std::unique_lock<Mutex> &held, Predicate ready) {
    while (!ready()) SleepConditionVariableSRW(&condition_, held.mutex()->native_handle(), INFINITE, 0);
  }
  // False when `timeout` passed with `ready` still false.
  template <class Rep, class Period, class Predicate>
  bool wait_for(std::unique_lock<Mutex> &held, const std::chrono::duration<Rep, Period> &timeout, Predicate ready) {
    const auto limit = static_cast<DWORD>(std::chrono::duration_cast<std::chrono::milliseconds>(timeout).count());
    const DWORD start = GetTickCount();
    while (!ready()) {
      const DWORD elapsed = GetTickCount() - start;
      if (elapsed >= limit) return false;
      SleepConditionVariableSRW(&condition_, held.mutex()->native_handle(), limit - elapsed, 0);
    }
    return true;
  }
  void notify_one() { WakeConditionVariable(&condition_); }
  void notify_all() { WakeAllConditionVariable(&condition_); }

 private:
  CONDITION_VARIABLE condition_ = CONDITION_VARIABLE_INIT;
};

#else

using Mutex = std::mutex;
using ConditionVariable = std::condition_variable;

#endif

}  // namespace torva
