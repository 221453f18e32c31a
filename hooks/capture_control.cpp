#include "capture_control.h"

#include "capture_thread.h"

namespace torva::hook {

bool CaptureControl::Arm(TorvaSharedQueue *queue) {
  if (queue == nullptr) return false;
  std::unique_lock<std::mutex> lock(lock_);
  for (;;) {
    switch (threadState_) {
      case ThreadState::Running:
        armed_ = true;
        queue_ = queue;
        return true;
      case ThreadState::Starting: {
        const uint64_t failedBefore = startsFailed_;
        threadStateChanged_.wait(lock, [&] { return threadState_ != ThreadState::Starting; });
        if (threadState_ != ThreadState::Running && startsFailed_ != failedBefore) return false;
        break;
      }
      case ThreadState::Stopped:
        if (!StartThread()) return false;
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
  {
    std::lock_guard<std::mutex> lock(lock_);
    threadState_ = ThreadState::Running;
    idleSince_ = GetTickCount();
  }
  threadStateChanged_.notify_all();
}

void CaptureControl::ThreadFailedToStart() {
  {
    std::lock_guard<std::mutex> lock(lock_);
    threadState_ = ThreadState::Stopped;
    ++startsFailed_;
  }
  threadStateChanged_.notify_all();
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

bool CaptureControl::StartThread() {
  // The thread's own reference to this module, taken here, while the
  // caller's reference keeps the module loaded.
  HMODULE self = nullptr;
  if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<LPCSTR>(this), &self)) {
    return false;
  }
  if (!StartCaptureThread(self)) {
    FreeLibrary(self);
    return false;
  }
  threadState_ = ThreadState::Starting;
  return true;
}

void CaptureControl::HandOverSwipe() {
  // The append's result is not looked at: with no free slot or a full
  // queue the swipe is dropped, as the queue's protocol has it.
  if (armed_) torva_queue_append(queue_, swipe_.Data(), static_cast<int>(swipe_.Length()));
  swipe_.Discard();
}

CaptureControl &Control() {
  static CaptureControl control;
  return control;
}

}  // namespace torva::hook
