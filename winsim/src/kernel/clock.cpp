// Sleep, the performance counter and the tick count, all on the monotonic
// clock, which does not jump when the wall clock is set.
#include <sched.h>

#include <chrono>

#include "kernel/thread_state.h"
#include "kernel/waits.h"

namespace winsim {
namespace {

using Clock = std::chrono::steady_clock;

// The performance counter ticks at 10 MHz, as on most Windows machines.
constexpr LONGLONG kCounterFrequency = 10'000'000;

// Sleeps on the thread's own condition variable so that TerminateThread can
// cut the sleep short; nothing else ends it early.
void SleepFor(DWORD milliseconds) {
  std::condition_variable &wake = *CurrentThread().wake;
  WaitLock lock;
  WaitUntilOn(wake, lock.Lock(), milliseconds, [] { return false; });
}

}  // namespace
}  // namespace winsim

extern "C" void WINAPI Sleep(DWORD milliseconds) {
  winsim::LeaveIfTerminated();
  if (milliseconds == 0) {
    winsim::FlushDeferredWakeups();
    sched_yield();  // gives up the rest of the time slice
    return;
  }
  winsim::SleepFor(milliseconds);
  winsim::LeaveIfTerminated();
}

extern "C" BOOL WINAPI QueryPerformanceFrequency(LARGE_INTEGER *frequency) {
  frequency->QuadPart = winsim::kCounterFrequency;
  return TRUE;
}

extern "C" BOOL WINAPI QueryPerformanceCounter(LARGE_INTEGER *count) {
  using Ticks = std::chrono::duration<LONGLONG, std::ratio<1, winsim::kCounterFrequency>>;
  count->QuadPart = std::chrono::duration_cast<Ticks>(winsim::Clock::now().time_since_epoch()).count();
  return TRUE;
}

extern "C" DWORD WINAPI GetTickCount(void) {
  // Milliseconds since the clock's start, wrapping at 2^32 like Windows'.
  const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(winsim::Clock::now().time_since_epoch());
  return static_cast<DWORD>(elapsed.count());
}
