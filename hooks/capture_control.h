// The state that the entry points, the hook procedure and the capture
// thread share, under one lock: how often capture is armed and into which
// queue, the swipe being typed, the finished swipes waiting for room in the
// queue, the key events waiting to be given back to the application, and
// the life of the capture thread.
//
// Nothing here waits while the lock is held, and the hook procedure takes
// only this lock: it hands finished swipes and given-back events over and
// returns at once. The capture thread's loop (Work) replays the given-back
// events with SendInput and appends the finished swipes to the queue with a
// bounded wait for the queue's mutex; a swipe that finds no room is kept
// until a slot frees or kSwipeWaitMs pass, then wiped.
//
// Arming is counted: setupHook and uninstallHook come in pairs from the
// connector's Read and from its KBAttachDevice, which may overlap. Finished
// swipes are appended only while capture is armed; once the count is back at
// 0 nothing more is appended to the queue it was armed with (Disarm waits
// for an append under way), and finished swipes wait for the next arming.
//
// Swipes are recognised and swallowed from the beginning of a session
// (beginSession, which the connector calls as soon as it has bound the
// library at Open and when the keyboard is back; else the first arming) to
// its end (endSession, which the connector calls as it frees the library at
// Close and at a loss of the keyboard), whether or not capture is armed at
// the moment: a host spends time between its Reads, and a card swiped then
// must not reach the application. A swipe belongs to the session in which
// it began; one that ends after its session ended is wiped, and so is every
// swipe still waiting at the end of its session, so that no card crosses
// from one session into the next.
//
// The capture thread (capture_thread.h) runs while a session is under way or
// capture is armed, while a swipe or given-back events are under way, and for
// kIdleLifetimeMs after that; then it ends itself. Its life, as the lock sees it:
//
//   Stopped --Arm or BeginSession--> Starting --hook installed--> Running --idle--> Stopped
//                                       |                            |
//                                       +--set-up failed--> Stopped  +--loop failed--> Stopped
//
// The thread decides to end under the lock, by setting Stopped, before it
// removes its hook; an Arm (or BeginSession) that comes after that decision
// starts a new thread (the old one touches no shared state any more), and one
// that comes before it keeps the thread alive. Either way the swipe typed
// after it returns is caught.
//
// The one control of the process is a static object whose destruction never
// meets the capture thread: the thread holds its own module reference, so the
// module goes only with the thread's own FreeLibraryAndExitThread, once the
// thread is done with the control; at process exit Windows ends the thread
// before it runs static destructors. (Linux runs them while threads still
// go, but there the locks are trivially destructible and so is everything
// else here, so nothing is destroyed.) Buffers of card data need no
// destructor: they are wiped whenever they are handed on or given up.
#pragma once

#include <mutex>

#include "platform/locks.h"
#include "platform/win32.h"
#include "swipe_assembler.h"
#include "torva/queue_abi.h"

namespace torva::hook {

// Marks the key events the capture thread replays, so that its own hook
// lets them pass.
constexpr ULONG_PTR kReplayMarker = 0x54565259;

class CaptureControl : private SwipeSink {
 public:
  static constexpr DWORD kIdleLifetimeMs = 2000;
  static constexpr DWORD kSwipeWaitMs = 5000;
  static constexpr DWORD kAppendMutexWaitMs = 5;  // short: key events wait while the loop waits
  static constexpr size_t kWaitingSwipes = 4;
  static constexpr size_t kReplayCapacity = 2 * SwipeAssembler::kHeldCapacity;

  CaptureControl() = default;
  CaptureControl(const CaptureControl &) = delete;
  CaptureControl &operator=(const CaptureControl &) = delete;

  // setupHook: arms capture into `queue` (once more), starting the capture
  // thread if needed, and returns once its hook is installed. False for a
  // null queue or when the thread or its hook could not be set up.
  bool Arm(TorvaSharedQueue *queue);

  // beginSession: a session begins. Swipes are recognised and swallowed
  // from now on, before any arming too; they wait for the first. Starts the
  // capture thread if needed and returns once its hook is installed. False
  // when the thread or its hook could not be set up (the next Arm tries
  // again).
  bool BeginSession();

  // uninstallHook: ends one arming. Once the last has ended nothing more is
  // appended to the queue until capture is armed again.
  void Disarm();

  // endSession: the session is over. Swipes are no longer recognised until
  // the next arming; those waiting are wiped, and one under way is followed
  // to its end and wiped then.
  void EndSession();

  // ResetCapsLockFlag: takes the Caps Lock state from the system again.
  void ResetCapsLock();

  // The capture thread's side.
  void ThreadRunning();        // its hook is installed
  void ThreadFailedToStart();  // it could not install its hook or timer
  void ThreadLost();           // its message loop failed
  struct KeyVerdict {
    bool swallow = false;
    bool workWaiting = false;  // the loop has something to do: wake it
  };
  // One key event from the hook procedure.
  KeyVerdict OnKeyEvent(const KeyEvent &event);
  // The thread's periodic look at the clock: ends a swipe whose pause ran
  // out and gives up swipes that waited too long; answers true (having set
  // Stopped and wiped everything) when the thread should end now.
  bool OnTick();
  // Replays given-back events and appends finished swipes. Never from the
  // hook procedure.
  void Work();

 private:
  enum class ThreadState { Stopped, Starting, Running };
  enum class Start { Running, Failed };

  struct WaitingSwipe {
    unsigned char data[TORVA_QUEUE_SLOT_CAPACITY];
    size_t length;
    DWORD since;
  };

  void SwipeFinished(const unsigned char *data, size_t length) override;  // lock held
  void GiveBack(const KeyEvent &event) override;                          // lock held

  bool RunThread(std::unique_lock<Mutex> &lock);                    // lock held on entry and return
  Start StartThread(std::unique_lock<Mutex> &lock);                 // lock held on entry and return
  bool Recognising() const { return armCount_ > 0 || inSession_; }  // lock held
  void ReplayGivenBack();
  bool AppendOneSwipe();
  void DropOldestWaitingSwipe();  // lock held
  void WipeAll();                 // lock held

  Mutex lock_;
  Mutex appendLock_;  // held by the thread while it appends, never with lock_ waited for
  ThreadState threadState_ = ThreadState::Stopped;
  int armCount_ = 0;
  bool inSession_ = false;
  uint32_t session_ = 0;       // counts the sessions that ended
  uint32_t swipeSession_ = 0;  // the session the swipe under way began in
  uint32_t swipesSeen_ = 0;    // the assembler's count of swipes begun, as last seen
  TorvaSharedQueue *queue_ = nullptr;
  DWORD idleSince_ = 0;
  SwipeAssembler swipe_;
  WaitingSwipe waiting_[kWaitingSwipes] = {};
  size_t waitingCount_ = 0;
  KeyEvent replay_[kReplayCapacity] = {};
  size_t replayCount_ = 0;
};

// The one control of the process.
CaptureControl &Control();

}  // namespace torva::hook
