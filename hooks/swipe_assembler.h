// Turns the key events that the low-level hook sees into swipes, and decides
// for each event whether it is swallowed.
//
// A card reader types a swipe as a burst: a start sentinel ('%' or ';'), the
// track's characters a few milliseconds apart, an end sentinel '?' and
// perhaps one check character (LRC); then, depending on the reader, Enter or
// Tab, and the next track the same way. A cashier types the same characters
// at a human pace. So a start sentinel and what follows it are only held,
// provisionally: the track is taken as card data when it ends shaped like a
// track (its last or second-to-last character is '?') without any pause of
// more than kReaderKeyGapMs between two of its key-downs. Otherwise every
// event held for it is given back, in its order, for the application to
// receive after all (SwipeSink::GiveBack; the owner replays them).
//
// A track ends at Enter or Tab, or when a pause of more than kReaderKeyGapMs
// follows it. The swipe ends when no start sentinel follows within
// kInterTrackGapMs of a track's Enter or Tab, or with a track that ended by
// a pause. One swipe, all its tracks back to back without their Enter or Tab,
// becomes one SwipeSink::SwipeFinished. Pauses are measured with the events'
// own time stamps, and every event first ends what a pause before it ended,
// so a key pressed after the pause never joins the swipe.
//
// While a swipe is under way all its events are swallowed (held, then kept
// or given back), including key-ups of keys pressed before it; key-ups whose
// key-downs were kept stay swallowed for kKeyUpHoldMs. A new swipe starts
// only while capture is armed, but one under way is followed to its end
// whatever happens to the arming, so that no part of a card ever reaches
// the application. While given-back events wait to be replayed, the events
// that come after them outside a swipe are given back too, to keep the
// order.
//
// Decoding: US layout (us_keyboard.h), keypad digits, Caps Lock (followed
// from the Caps Lock key-downs seen, and set from the system by SetCapsLock)
// and both Shift keys. A Shift key that was already held when a swipe began
// (pressed more than kReaderKeyGapMs before its start sentinel, as a cashier
// holding it would) takes no part in decoding that swipe.
//
// The object owns nothing but plain data and is trivially destructible, so
// that it can live in state that is never destroyed (capture_control.h).
// Everything that held card data is wiped once it is handed on or given up.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/win32.h"
#include "torva/queue_abi.h"

namespace torva::hook {

// One key event as the hook sees it.
struct KeyEvent {
  DWORD virtualKey = 0;
  DWORD scanCode = 0;
  bool keyUp = false;
  bool extended = false;
  DWORD time = 0;  // the event's time stamp, GetTickCount's clock
};

// Where the assembler's results go, while the owner's lock is held.
class SwipeSink {
 public:
  // A finished swipe: `length` characters.
  virtual void SwipeFinished(const unsigned char *data, size_t length) = 0;
  // An event the application must receive after all, in the order given.
  virtual void GiveBack(const KeyEvent &event) = 0;

 protected:
  ~SwipeSink() = default;
};

class SwipeAssembler {
 public:
  static constexpr size_t kCapacity = TORVA_QUEUE_SLOT_CAPACITY;  // characters beyond are dropped
  static constexpr DWORD kReaderKeyGapMs = 40;
  static constexpr DWORD kInterTrackGapMs = 50;
  static constexpr DWORD kKeyUpHoldMs = 1000;
  static constexpr size_t kHeldCapacity = 1024;  // events of one track; a longer track is no reader's

  constexpr SwipeAssembler() = default;
  SwipeAssembler(const SwipeAssembler &) = delete;
  SwipeAssembler &operator=(const SwipeAssembler &) = delete;

  // One key event; `armed` says whether a new swipe may start. True when the
  // event is swallowed.
  bool OnKeyEvent(const KeyEvent &event, bool armed, SwipeSink &sink);
  // The clock at `now`: ends a track or a swipe whose pause has run out.
  void OnClock(DWORD now, SwipeSink &sink);

  // The owner has replayed every event given back so far.
  void GiveBackDone() { givingBack_ = false; }
  // A swipe under way, or given-back events not yet replayed.
  bool Busy() const { return phase_ != Phase::Idle || givingBack_; }

  void SetCapsLock(bool on) { capsLock_ = on; }
  bool CapsLock() const { return capsLock_; }

  // Forgets everything under way, wiping it (the capture thread ends).
  void Wipe();

 private:
  enum class Phase { Idle, Track, BetweenTracks };
  enum Side { kLeft = 0, kRight = 1 };

  bool OnKeyDown(const KeyEvent &event, bool armed, SwipeSink &sink);
  bool OnKeyUp(const KeyEvent &event, SwipeSink &sink);
  void TrackModifiers(const KeyEvent &event);
  char Decode(DWORD virtualKey, DWORD swipeStart) const;

  void StartTrack(const KeyEvent &event, char sentinel);
  void Hold(const KeyEvent &event);
  bool TrackShaped() const;
  void CommitTrack(SwipeSink &sink);
  void RejectTrack(SwipeSink &sink);
  void FinishSwipe(SwipeSink &sink);
  void EndTrackAtPause(SwipeSink &sink);
  void WipeTrack();

  Phase phase_ = Phase::Idle;
  bool givingBack_ = false;
  bool capsLock_ = false;
  bool shiftDown_[2] = {};
  DWORD shiftDownAt_[2] = {};
  DWORD swipeStart_ = 0;   // time of the swipe's first start sentinel
  DWORD lastKeyTime_ = 0;  // time of the last key-down that belongs to the swipe
  size_t length_ = 0;      // characters gathered, committed tracks and the current one
  size_t committed_ = 0;   // characters of the tracks taken as card data
  size_t trackStart_ = 0;  // where the current track begins
  unsigned char data_[kCapacity] = {};
  KeyEvent held_[kHeldCapacity] = {};
  size_t heldCount_ = 0;
  // Per virtual-key code: a key-down among the held events, and a kept
  // key-down whose key-up is still to be swallowed (with its time).
  bool downHeld_[256] = {};
  bool downKept_[256] = {};
  DWORD downKeptAt_[256] = {};
};

}  // namespace torva::hook
