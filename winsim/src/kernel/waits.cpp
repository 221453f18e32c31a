/*
 * Owns the process-wide wait mutex and the shared condition variable, both built on first use and
 * never destroyed.
 */
#include "kernel/waits.h"

namespace winsim {

std::mutex &WaitMutex() {
  static std::mutex *lock = new std::mutex;  // outlives every static destructor
  return *lock;
}

std::condition_variable &WaitCondition() {
  static std::condition_variable *condition = new std::condition_variable;
  return *condition;
}

void WakeWaiters() { WaitCondition().notify_all(); }

}  // namespace winsim
