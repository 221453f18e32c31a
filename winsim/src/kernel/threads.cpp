// Threads: CreateThread starts a pthread through a trampoline inside winsim.
// The trampoline marks a setjmp point that ExitThread, FreeLibraryAndExitThread
// and termination jump back to, so a thread leaves without unwinding the
// frames of its code: Windows runs no destructors of them either, and a
// thread that freed the module whose code is on its stack must never return
// into that code. However it leaves, the trampoline runs the thread-end
// observers (its queue, hooks and windows go) before the thread counts as
// ended, so a wait on its handle returns after they are gone, as on Windows.
// Only a thread that another thread terminates counts as ended at once; its
// observers run when it leaves. A terminated thread running its own code
// (not winsim's, nor a system library's: platform_code.h) leaves at once,
// interrupted by a signal, as a Windows thread stops at once; one inside a
// platform call leaves at that call's next wait. Under ThreadSanitizer,
// which delivers signals only at its own safe points, every terminated
// thread leaves at its next platform call.
#include <pthread.h>
#include <signal.h>
#include <ucontext.h>

#include <atomic>
#include <csetjmp>
#include <cstdint>
#include <mutex>

#include "faults.h"
#include "kernel/platform_code.h"
#include "kernel/thread_state.h"
#include "kernel/waits.h"
#include "winsim/control.h"

namespace winsim {
namespace {

std::atomic<int> liveThreads{0};

// The object a thread handle names: signalled once the thread has ended.
class ThreadObject : public WaitableObject {
 public:
  explicit ThreadObject(std::shared_ptr<ThreadState> state) : state_(std::move(state)) {}
  bool IsSignaled(DWORD) const override { return state_->ended; }
  // Kept in the thread's record, where its end is signalled.
  WaiterList &Waiters() override { return state_->endWaiters; }
  ThreadState &State() const { return *state_; }

 private:
  const std::shared_ptr<ThreadState> state_;
};

struct StartBlock {
  std::shared_ptr<ThreadState> state;
  LPTHREAD_START_ROUTINE start;
  LPVOID parameter;
};

// The trampoline's jump target, armed while a CreateThread thread runs its
// start routine. Thread-local rather than a local of the trampoline, so that
// its values are well defined after the jump.
struct ExitPoint {
  bool armed = false;
  DWORD exitCode = 0;
  std::jmp_buf buffer;
};
thread_local ExitPoint exitPoint;

// Ends the thread once: records the exit code, abandons the mutexes it still
// owns and wakes whoever waits on its handle or on those mutexes, all in one
// step.
void EndThread(ThreadState &thread, DWORD exitCode) {
  thread.deferredWakeups.Flush();
  Wakeups wakeups;
  WaitLock lock;
  if (!thread.ended) {
    thread.ended = true;
    thread.exitCode = exitCode;
    if (thread.startedByCreateThread) liveThreads.fetch_sub(1);
  }
  AbandonOwnedMutexes(thread);
  thread.endWaiters.WakeAll(wakeups);
}

[[noreturn]] void LeaveThread(DWORD exitCode) {
  if (exitPoint.armed) {
    exitPoint.exitCode = exitCode;
    std::longjmp(exitPoint.buffer, 1);
  }
  // A thread winsim did not start has no trampoline to return to.
  ThreadState &thread = CurrentThread();
  RunThreadEndObservers(thread);
  EndThread(thread, exitCode);
  pthread_exit(nullptr);
}

#if defined(__SANITIZE_THREAD__)
constexpr bool kStopsAtOnce = false;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
constexpr bool kStopsAtOnce = false;
#else
constexpr bool kStopsAtOnce = true;
#endif
#else
constexpr bool kStopsAtOnce = true;
#endif

// What TerminateThread sends; ignored by default, so a signal that arrives
// with no handler installed does nothing.
constexpr int kStopSignal = SIGURG;

uintptr_t InterruptedAddress(void *context) {
#if defined(__x86_64__)
  return static_cast<uintptr_t>(static_cast<ucontext_t *>(context)->uc_mcontext.gregs[REG_RIP]);
#elif defined(__aarch64__)
  return static_cast<uintptr_t>(static_cast<ucontext_t *>(context)->uc_mcontext.pc);
#else
  (void)context;
  return 0;
#endif
}

// On the terminated thread: leaves now if it was running its own code.
void OnStopSignal(int, siginfo_t *, void *context) {
  if (!exitPoint.armed) return;
  const uintptr_t address = InterruptedAddress(context);
  if (address == 0 || InPlatformCode(address)) return;
  const ThreadState &thread = CurrentThread();
  if (!thread.terminated.load(std::memory_order_acquire)) return;
  exitPoint.exitCode = thread.exitCode;  // written before `terminated`
  std::longjmp(exitPoint.buffer, 1);
}

void InstallStopSignal() {
  static std::once_flag installed;
  std::call_once(installed, [] {
    struct sigaction action {};
    action.sa_sigaction = &OnStopSignal;
    action.sa_flags = SA_SIGINFO | SA_RESTART;
    sigemptyset(&action.sa_mask);
    sigaction(kStopSignal, &action, nullptr);
  });
}

// Interrupts a terminated thread that may be running its own code.
void StopAtOnce(ThreadState &thread) {
  if (!kStopsAtOnce || !thread.startedByCreateThread) return;
  InstallStopSignal();
  LearnPlatformCode();
  std::lock_guard<std::mutex> held(thread.stopLock);
  if (thread.alive) pthread_kill(thread.pthread, kStopSignal);
}

void *RunThread(void *raw) {
  StartBlock *const block = static_cast<StartBlock *>(raw);
  BindCurrentThread(block->state);
  {
    std::lock_guard<std::mutex> held(block->state->stopLock);
    block->state->pthread = pthread_self();
    block->state->alive = true;
  }
  exitPoint.armed = true;
  if (setjmp(exitPoint.buffer) == 0) {
    exitPoint.exitCode = block->start(block->parameter);
  }
  exitPoint.armed = false;
  {
    std::lock_guard<std::mutex> held(block->state->stopLock);
    block->state->alive = false;  // no stop signal from here on
  }
  // Back on the trampoline's own frame, whichever way the thread left.
  RunThreadEndObservers(*block->state);
  EndThread(*block->state, exitPoint.exitCode);
  delete block;
  return nullptr;
}

}  // namespace

void LeaveIfTerminated() {
  ThreadState &thread = CurrentThread();
  if (!thread.terminated.load(std::memory_order_acquire)) return;
  DWORD exitCode = 0;
  {
    WaitLock lock;
    exitCode = thread.exitCode;
  }
  LeaveThread(exitCode);
}

}  // namespace winsim

using winsim::ThreadObject;
using winsim::ThreadState;

extern "C" HANDLE WINAPI CreateThread(LPSECURITY_ATTRIBUTES, SIZE_T, LPTHREAD_START_ROUTINE startAddress,
                                      LPVOID parameter, DWORD, LPDWORD threadId) {
  if (winsim::ShouldFail("CreateThread")) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  if (startAddress == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto state = std::make_shared<ThreadState>(winsim::NewThreadId(), true);
  HANDLE handle = winsim::InsertHandle(std::make_shared<ThreadObject>(state));
  if (threadId != nullptr) *threadId = state->id;
  winsim::liveThreads.fetch_add(1);

  auto *block = new winsim::StartBlock{state, startAddress, parameter};
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
  pthread_t thread;
  const int started = pthread_create(&thread, &attributes, &winsim::RunThread, block);
  pthread_attr_destroy(&attributes);
  if (started != 0) {
    delete block;
    winsim::liveThreads.fetch_sub(1);
    winsim::RemoveHandle(handle);
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  return handle;
}

extern "C" void WINAPI ExitThread(DWORD exitCode) { winsim::LeaveThread(exitCode); }

extern "C" BOOL WINAPI TerminateThread(HANDLE thread, DWORD exitCode) {
  ThreadState *target = nullptr;
  {
    std::shared_ptr<ThreadObject> object = winsim::LookupHandleAs<ThreadObject>(thread);
    if (!object) {
      SetLastError(ERROR_INVALID_HANDLE);
      return FALSE;
    }
    target = &object->State();
    // The record outlives the handle: the thread itself holds it too.
    if (target == &winsim::CurrentThread()) {
      object.reset();
    } else {
      {
        winsim::WaitLock lock;
        if (!target->ended) {
          target->ended = true;
          target->exitCode = exitCode;
          if (target->startedByCreateThread) winsim::liveThreads.fetch_sub(1);
          target->terminated.store(true, std::memory_order_release);
        }
        winsim::AbandonOwnedMutexes(*target);
        target->endWaiters.WakeAllNow();
        target->wake->notify_all();  // out of a wait function or Sleep
      }
      winsim::WakeWaiters();  // out of the user area's waits
      winsim::StopAtOnce(*target);
      return TRUE;
    }
  }
  winsim::LeaveThread(exitCode);  // a thread terminating itself leaves at once
}

extern "C" BOOL WINAPI GetExitCodeThread(HANDLE thread, LPDWORD exitCode) {
  std::shared_ptr<ThreadObject> object = winsim::LookupHandleAs<ThreadObject>(thread);
  if (!object) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (exitCode == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  winsim::WaitLock lock;
  *exitCode = object->State().exitCode;
  return TRUE;
}

extern "C" DWORD WINAPI GetCurrentThreadId(void) { return winsim::CurrentThread().id; }

extern "C" int winsim_live_threads(void) { return winsim::liveThreads.load(); }
