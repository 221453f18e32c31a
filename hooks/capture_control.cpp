#include "capture_control.h"

#include <type_traits>

#include "capture_thread.h"
#include "queue_writer.h"

namespace torva::hook {
namespace {

CaptureControl control;
// Where the locks have no destructor, the control must have none either (see
// capture_control.h): no member may gain one.
static_assert(!std::is_trivially_destructible<Mutex>::value || std::is_trivially_destructible<CaptureControl>::value,
              "a member of the control has a destructor that could run under the capture thread");

int32_t Elapsed(DWORD earlier, DWORD later) { return static_cast<int32_t>(later - earlier); }

bool CapsLockOn() { return (GetKeyState(VK_CAPITAL) & 1) != 0; }

}  // namespace

CaptureControl &Control() { return control; }

bool CaptureControl::Arm(TorvaSharedQueue *queue) {
  if (queue == nullptr) return false;
  std::unique_lock<Mutex> lock(lock_);
  if (!RunThread(lock)) return false;
  ++armCount_;
  inSession_ = true;
  queue_ = queue;
  return true;
}

bool CaptureControl::BeginSession() {
  std::unique_lock<Mutex> lock(lock_);
  if (!RunThread(lock)) return false;
  inSession_ = true;
  return true;
}

bool CaptureControl::RunThread(std::unique_lock<Mutex> &lock) {
  for (;;) {
    switch (threadState_) {
      case ThreadState::Running:
        return true;
      case ThreadState::Starting:
        // Another call is starting the thread; it is a matter of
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
  {
    std::lock_guard<Mutex> lock(lock_);
    if (armCount_ > 0) --armCount_;
    if (armCount_ > 0) return;
    queue_ = nullptr;
    idleSince_ = GetTickCount();
  }
  // An append into the queue armed until now may be under way: it ends
  // before this returns, and none starts after.
  std::lock_guard<Mutex> appending(appendLock_);
}

void CaptureControl::EndSession() {
  {
    std::lock_guard<Mutex> lock(lock_);
    inSession_ = false;
    ++session_;
    SecureZeroMemory(waiting_, sizeof waiting_);
    waitingCount_ = 0;
    // The connector ends its Reads before it ends the session; an arming
    // left over from one that never disarmed must not let a later swipe
    // into the queue of a session that is over.
    armCount_ = 0;
    queue_ = nullptr;
    idleSince_ = GetTickCount();
  }
  std::lock_guard<Mutex> appending(appendLock_);
}

void CaptureControl::ResetCapsLock() {
  const bool on = CapsLockOn();
  std::lock_guard<Mutex> lock(lock_);
  swipe_.SetCapsLock(on);
}

void CaptureControl::ThreadRunning() {
  const bool capsLock = CapsLockOn();
  std::lock_guard<Mutex> lock(lock_);
  threadState_ = ThreadState::Running;
  idleSince_ = GetTickCount();
  swipe_.SetCapsLock(capsLock);
}

void CaptureControl::ThreadFailedToStart() {
  std::lock_guard<Mutex> lock(lock_);
  threadState_ = ThreadState::Stopped;
}

void CaptureControl::ThreadLost() {
  std::lock_guard<Mutex> lock(lock_);
  WipeAll();
  threadState_ = ThreadState::Stopped;
}

CaptureControl::KeyVerdict CaptureControl::OnKeyEvent(const KeyEvent &event) {
  std::lock_guard<Mutex> lock(lock_);
  KeyVerdict verdict;
  verdict.swallow = swipe_.OnKeyEvent(event, Recognising(), *this);
  if (swipe_.SwipesBegun() != swipesSeen_) {  // this event began a swipe, of the session now
    swipesSeen_ = swipe_.SwipesBegun();
    swipeSession_ = session_;
  }
  verdict.workWaiting = replayCount_ > 0 || (waitingCount_ > 0 && armCount_ > 0);
  return verdict;
}

bool CaptureControl::OnTick() {
  std::lock_guard<Mutex> lock(lock_);
  const DWORD now = GetTickCount();
  swipe_.OnClock(now, *this);
  while (waitingCount_ > 0 && Elapsed(waiting_[0].since, now) >= static_cast<int32_t>(kSwipeWaitMs)) {
    DropOldestWaitingSwipe();
  }
  if (Recognising() || swipe_.Busy() || waitingCount_ > 0 || replayCount_ > 0) {
    idleSince_ = now;
    return false;
  }
  if (threadState_ != ThreadState::Running || Elapsed(idleSince_, now) < static_cast<int32_t>(kIdleLifetimeMs)) {
    return false;
  }
  // Decided under the lock: an Arm from now on starts a new thread.
  WipeAll();
  threadState_ = ThreadState::Stopped;
  return true;
}

void CaptureControl::Work() {
  ReplayGivenBack();
  while (AppendOneSwipe()) {
  }
}

void CaptureControl::ReplayGivenBack() {
  constexpr size_t kBatch = 64;
  for (;;) {
    INPUT inputs[kBatch];
    UINT count = 0;
    {
      std::lock_guard<Mutex> lock(lock_);
      if (replayCount_ == 0) {
        swipe_.GiveBackDone();
        return;
      }
      // The oldest first; events given back meanwhile join the end.
      for (; count < kBatch && count < replayCount_; ++count) {
        const KeyEvent &event = replay_[count];
        INPUT &input = inputs[count];
        input = INPUT{};
        input.type = INPUT_KEYBOARD;
        input.ki.wVk = static_cast<WORD>(event.virtualKey);
        input.ki.wScan = static_cast<WORD>(event.scanCode);
        input.ki.dwFlags = (event.keyUp ? KEYEVENTF_KEYUP : 0) | (event.extended ? KEYEVENTF_EXTENDEDKEY : 0);
        input.ki.dwExtraInfo = kReplayMarker;
      }
      for (size_t i = count; i < replayCount_; ++i) replay_[i - count] = replay_[i];
      replayCount_ -= count;
      SecureZeroMemory(replay_ + replayCount_, sizeof(KeyEvent) * count);
    }
    // Outside the lock: the hook procedure sees these events (and lets them
    // pass by their marker) while SendInput runs.
    SendInput(count, inputs, sizeof(INPUT));
    SecureZeroMemory(inputs, sizeof inputs);
  }
}

bool CaptureControl::AppendOneSwipe() {
  std::lock_guard<Mutex> appending(appendLock_);
  WaitingSwipe swipe;
  TorvaSharedQueue *queue = nullptr;
  {
    std::lock_guard<Mutex> lock(lock_);
    if (armCount_ == 0 || queue_ == nullptr || waitingCount_ == 0) return false;
    queue = queue_;
    swipe = waiting_[0];
  }
  const Appended appended = AppendSwipe(queue, swipe.data, swipe.length, kAppendMutexWaitMs);
  SecureZeroMemory(&swipe, sizeof swipe);
  if (appended != Appended::Done) return false;  // kept for the next look
  std::lock_guard<Mutex> lock(lock_);
  DropOldestWaitingSwipe();
  return true;
}

void CaptureControl::SwipeFinished(const unsigned char *data, size_t length) {
  if (swipeSession_ != session_) return;  // its session is over: the assembler wipes it
  // The oldest waiting swipe gives way when all places are taken.
  if (waitingCount_ == kWaitingSwipes) DropOldestWaitingSwipe();
  WaitingSwipe &place = waiting_[waitingCount_++];
  const size_t kept = length < sizeof place.data ? length : sizeof place.data;
  memcpy(place.data, data, kept);
  place.length = kept;
  place.since = GetTickCount();
}

void CaptureControl::GiveBack(const KeyEvent &event) {
  // The list holds two tracks' worth; an event beyond it is lost to the
  // application rather than let through out of order.
  if (replayCount_ < kReplayCapacity) replay_[replayCount_++] = event;
}

void CaptureControl::DropOldestWaitingSwipe() {
  if (waitingCount_ == 0) return;
  for (size_t i = 1; i < waitingCount_; ++i) waiting_[i - 1] = waiting_[i];
  --waitingCount_;
  SecureZeroMemory(&waiting_[waitingCount_], sizeof(WaitingSwipe));
}

void CaptureControl::WipeAll() {
  swipe_.Wipe();
  SecureZeroMemory(waiting_, sizeof waiting_);
  waitingCount_ = 0;
  SecureZeroMemory(replay_, sizeof replay_);
  replayCount_ = 0;
}

CaptureControl::Start CaptureControl::StartThread(std::unique_lock<Mutex> &lock) {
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

}  // namespace torva::hook
