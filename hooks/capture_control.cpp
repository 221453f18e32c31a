#include "capture_control.h"

#include <type_traits>

#include "capture_thread.h"

namespace torva::hook {
namespace {

CaptureControl control;
// Where the lock has no destructor, the control must have none either (see
// capture_control.h): no member may gain one.
static_assert(!std::is_trivially_destructible<std::mutex>::value ||
                  std::is_trivially_destructible<CaptureControl>::value,
              "a member of the control has a destructor that could run under the capture thread");

}  // namespace

CaptureControl &Control() { return control; }

bool CaptureControl::Arm(TorvaSharedQueue *queue) {
  if (queue == nullptr) return false;
  std::unique_lock<std::mutex> lock(lock_);
  for (;;) {
    switch (threadState_) {
      case ThreadState::Running:
        armed_ = true;
        queue_ = queue;
        return true;
      case ThreadState::Starting:
        // Another setupHook is starting the thread; it is a matter of
        // milliseconds.
        lock.unlock();
        Sleep(1);
        lock.lock();
        break;
      case ThreadState::Stopped:
        if (StartThread(lock) == Start::Failed) return false;
        break;
    }
  }
}

void CaptureControl::Disarm() {
  std::lock_guard<std::mutex> lock(lock_);
  armed_ = false;
  queue_ = nullptr;
  swipe_.Discard();
  swipe_.ForgetSwallowedKeys();
  idleSince_ = GetTickCount();
}

void CaptureControl::DiscardSwipe() {
  std::lock_guard<std::mutex> lock(lock_);
  swipe_.Discard();
}

void CaptureControl::ThreadRunning() {
  std::lock_guard<std::mutex> lock(lock_);
  threadState_ = ThreadState::Running;
  idleSince_ = GetTickCount();
}

void CaptureControl::ThreadFailedToStart() {
  std::lock_guard<std::mutex> lock(lock_);
  threadState_ = ThreadState::Stopped;
}

void CaptureControl::ThreadLost() {
  std::lock_guard<std::mutex> lock(lock_);
  threadState_ = ThreadState::Stopped;
}

bool CaptureControl::OnKeyEvent(DWORD virtualKey, bool keyUp) {
  std::lock_guard<std::mutex> lock(lock_);
  if (!armed_) {
    swipe_.OnDisarmedKey(virtualKey, keyUp);
    return false;
  }
  const SwipeAssembler::Verdict verdict = swipe_.OnArmedKey(virtualKey, keyUp, GetTickCount());
  if (verdict.complete) HandOverSwipe();
  return verdict.swallow;
}

bool CaptureControl::OnTick() {
  std::lock_guard<std::mutex> lock(lock_);
  const DWORD now = GetTickCount();
  if (swipe_.IdleEnded(now)) HandOverSwipe();
  if (armed_ || threadState_ != ThreadState::Running || now - idleSince_ < kIdleLifetimeMs) return false;
  // Decided under the lock: an Arm from now on starts a new thread.
  threadState_ = ThreadState::Stopped;
  return true;
}

CaptureControl::Start CaptureControl::StartThread(std::unique_lock<std::mutex> &lock) {
  // The thread's own reference to this module, taken while the caller's
  // reference keeps the module loaded.
  HMODULE self = nullptr;
  if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<LPCSTR>(this), &self)) {
    return Start::Failed;
  }
  threadState_ = ThreadState::Starting;
  lock.unlock();
  const ThreadStart started = StartCaptureThread(self);
  lock.lock();
  switch (started) {
    case ThreadStart::NotStarted:
      FreeLibrary(self);
      threadState_ = ThreadState::Stopped;
      return Start::Failed;
    case ThreadStart::FailedToStart:
      return Start::Failed;
    case ThreadStart::Running:
      break;
  }
  return Start::Running;
}

void CaptureControl::HandOverSwipe() {
  // The append's result is not looked at: with no free slot or a full
  // queue the swipe is dropped, as the queue's protocol has it.
  if (armed_) torva_queue_append(queue_, swipe_.Data(), static_cast<int>(swipe_.Length()));
  swipe_.Discard();
}

}  // namespace torva::hook
