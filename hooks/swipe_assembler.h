// Turns the key events that the low-level hook sees while capture is armed
// into swipes, and decides for each event whether it is swallowed.
//
// A swipe starts with a key-down that types a start sentinel ('%' or ';')
// and gathers the characters of the key-downs after it; it ends with the
// Enter key-down (complete) or when kIdleEndMs pass without a key event
// (IdleEnded). Key-downs of a swipe are swallowed, the sentinel and Enter
// among them, and so is every key-up whose key-down was swallowed; all other
// events pass. Shift presses before the sentinel pass (nothing tells them
// apart from typing yet), and so do their releases, which keeps the focused
// application's view of the shift keys whole.
//
// The keystroke buffer is wiped whenever a swipe is handed over or dropped
// (Discard). The object owns nothing else and is trivially destructible, so
// that it can live in state that is never destroyed (capture_control.h).
#pragma once

#include <cstddef>

#include "platform/win32.h"
#include "torva/queue_abi.h"

namespace torva::hook {

class SwipeAssembler {
 public:
  static constexpr size_t kCapacity = TORVA_QUEUE_SLOT_CAPACITY;  // characters beyond are dropped
  static constexpr DWORD kIdleEndMs = 100;

  struct Verdict {
    bool swallow = false;
    bool complete = false;  // the Enter of a swipe: hand Data() over, then Discard()
  };

  constexpr SwipeAssembler() = default;
  SwipeAssembler(const SwipeAssembler &) = delete;
  SwipeAssembler &operator=(const SwipeAssembler &) = delete;

  // One key event while capture is armed, at `now` (GetTickCount).
  Verdict OnArmedKey(DWORD virtualKey, bool keyUp, DWORD now);

  // One key event while capture is disarmed: nothing is captured or
  // swallowed; only the shift keys are followed.
  void OnDisarmedKey(DWORD virtualKey, bool keyUp);

  bool InSwipe() const { return inSwipe_; }
  // True when an unfinished swipe has had no key event for kIdleEndMs.
  bool IdleEnded(DWORD now) const { return inSwipe_ && now - lastEventTime_ >= kIdleEndMs; }

  const unsigned char *Data() const { return buffer_; }
  size_t Length() const { return length_; }

  // Wipes the keystroke buffer and ends the swipe, if any.
  void Discard();

  // Forgets which key-downs were swallowed, so that no later key-up is
  // (capture was disarmed).
  void ForgetSwallowedKeys();

 private:
  void TrackShift(DWORD virtualKey, bool keyUp);
  bool Shifted() const { return leftShiftDown_ || rightShiftDown_; }

  bool leftShiftDown_ = false;
  bool rightShiftDown_ = false;
  bool inSwipe_ = false;
  DWORD lastEventTime_ = 0;
  size_t length_ = 0;
  unsigned char buffer_[kCapacity] = {};
  bool swallowedDown_[256] = {};  // by virtual-key code
};

}  // namespace torva::hook
