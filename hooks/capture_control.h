// The state that the entry points and the capture thread share, under one
// lock: whether capture is armed and into which queue, the swipe being
// typed, and the life of the capture thread.
//
// The capture thread (capture_thread.h) runs while capture is armed and for
// kIdleLifetimeMs after it was last disarmed; then it ends itself. Its life,
// as the lock sees it:
//
//   Stopped --Arm--> Starting --hook installed--> Running --idle--> Stopped
//                       |                            |
//                       +--set-up failed--> Stopped  +--loop failed--> Stopped
//
// The thread decides to end under the lock, by setting Stopped, before it
// removes its hook; an Arm that comes after that decision starts a new
// thread (the old one touches no shared state any more), and one that comes
// before it keeps the thread alive. Either way the swipe typed after Arm
// returns is caught.
//
// The one control of the process is a static object whose destruction never
// meets the capture thread: the thread holds its own module reference, so the
// module goes only with the thread's own FreeLibraryAndExitThread, once the
// thread is done with the control; at process exit Windows ends the thread
// before it runs static destructors. (Linux runs them while threads still
// go, but there the lock is trivially destructible and so is everything else
// here, so nothing is destroyed.) The swipe buffer needs no destructor: it is
// wiped whenever a swipe ends.
#pragma once

#include <mutex>

#include "platform/win32.h"
#include "swipe_assembler.h"
#include "torva/queue_abi.h"

namespace torva::hook {

class CaptureControl {
 public:
  static constexpr DWORD kIdleLifetimeMs = 2000;

  CaptureControl() = default;
  CaptureControl(const CaptureControl &) = delete;
  CaptureControl &operator=(const CaptureControl &) = delete;

  // setupHook: arms capture into `queue`, starting the capture thread if
  // needed, and returns once its hook is installed. False for a null queue
  // or when the thread or its hook could not be set up.
  bool Arm(TorvaSharedQueue *queue);

  // uninstallHook: disarms capture and discards an unfinished swipe. Once it
  // returns nothing more is appended to the queue it was armed with.
  void Disarm();

  // clearData: discards an unfinished swipe.
  void DiscardSwipe();

  // The capture thread's side.
  void ThreadRunning();        // its hook is installed
  void ThreadFailedToStart();  // it could not install its hook or timer
  void ThreadLost();           // its message loop failed
  // One key event from the hook: true when it is swallowed.
  bool OnKeyEvent(DWORD virtualKey, bool keyUp);
  // The thread's periodic look at the clock: ends an idle swipe, and
  // answers true (having set Stopped) when the thread should end now.
  bool OnTick();

 private:
  enum class ThreadState { Stopped, Starting, Running };
  enum class Start { Running, Failed };

  Start StartThread(std::unique_lock<std::mutex> &lock);  // lock held on entry and return
  void HandOverSwipe();                                   // lock held; appends when armed, then wipes

  std::mutex lock_;
  ThreadState threadState_ = ThreadState::Stopped;
  bool armed_ = false;
  TorvaSharedQueue *queue_ = nullptr;
  DWORD idleSince_ = 0;
  SwipeAssembler swipe_;
};

// The one control of the process.
CaptureControl &Control();

}  // namespace torva::hook
