// Turns the key events that the low-level hook sees into swipes, and decides
// for each event whether it is swallowed.
//
// A card reader types a swipe as a burst: a start sentinel ('%' or ';'), the
// track's characters a few milliseconds apart and an end sentinel '?'; then,
// depending on how it is set up, characters of its own (a suffix, a check
// character), Enter or Tab (or CR LF), and the next track the same way, up to
// three. A cashier types the same characters at a human pace. So a start
// sentinel and what follows it are only held, provisionally: the track is
// taken as card data at its end sentinel, provided no pause of more than
// kReaderPauseMs came between two of its key-downs. Otherwise every event
// held for it is given back, in its order, for the application to receive
// after all (SwipeSink::GiveBack; the owner replays them).
//
// After a track, keys that come at the reader's pace (within kReaderPauseMs
// of the reader's last key) are the reader's own: characters, Enter and Tab
// are swallowed and are not card data. A start sentinel ';' within
// kInterTrackPauseMs of the reader's last key begins the next track of the
// same swipe; '%' (a track 1) or a fourth track begins a new swipe. Any
// other key after a longer pause ends the swipe and is the application's.
// One swipe, its tracks back to back without what came between them,
// becomes one SwipeSink::SwipeFinished.
//
// Pace is judged by the events' own time stamps alone: every event first
// ends what the pause before it ended, measured from stamp to stamp, so a
// key pressed after the pause never joins the swipe. The clock alone
// (OnClock, when no event comes) ends a track or a swipe only once the
// silence has lasted kSilenceMarginMs longer than the pause it stands for:
// events can reach the hook late or in bunches on a busy machine (a stalled
// message loop, a loaded processor), and a reader's burst delivered late
// must not be judged by when it arrived. What that costs: a cashier's lone
// '%' or ';' that nothing follows reaches the application about
// kReaderPauseMs + kSilenceMarginMs after it was typed, and a swipe is
// finished as long after its last key. Time stamps come from the system
// tick, which steps by 15.6 ms on a default Windows machine, so the pauses
// allow for one step (kTickStepMs) beyond the reader's slowest pace.
//
// Keys that no reader types (Ctrl, Alt, the Windows keys, arrows and the
// other navigation keys, function keys, Backspace, Delete, Escape, Insert,
// Caps Lock, Num Lock) pass at once, also inside a swipe, without ending it.
// A key-down of a key that is already down (the key repeat of a key the
// cashier holds) passes at once too: a reader presses each key once. A
// character key that the cashier presses inside a reader's burst cannot be
// told from the reader's own: it is taken as part of the track (and so into
// the card data), or, where the track does not turn out card-shaped, given
// back with it.
//
// While a swipe is under way its events are swallowed (held, then kept or
// given back), including key-ups of keys pressed before it; key-ups whose
// key-downs were kept stay swallowed for kKeyUpHoldMs. A new swipe starts
// only while capture is armed, but one under way is followed to its end
// whatever happens to the arming, so that no part of a card ever reaches
// the application. While given-back events wait to be replayed, the events
// that come after them outside a swipe are given back too, to keep the
// order.
//
// Decoding: US layout (us_keyboard.h), keypad digits, Caps Lock (followed
// from the Caps Lock key-downs seen, inside a swipe too, and set from the
// system by SetCapsLock) and both Shift keys. A Shift key that was already
// held when a swipe began (pressed more than kReaderPauseMs before its start
// sentinel, as a cashier holding it would) takes no part in decoding that
// swipe; a press of it right before a '%' counts even while that side is
// already down (the reader's own Shift press while the cashier holds it).
//
// A swipe holds at most kCapacity characters, the first ones typed; the
// rest are swallowed all the same. Its tracks are judged on what was typed.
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
  static constexpr DWORD kReaderKeyGapMs = 40;                    // a reader's slowest pace
  static constexpr DWORD kTickStepMs = 16;                        // the coarsest step of the time stamps
  static constexpr DWORD kReaderPauseMs = kReaderKeyGapMs + kTickStepMs;
  static constexpr DWORD kInterTrackPauseMs = 100 + kTickStepMs;
  static constexpr DWORD kSilenceMarginMs = 250;  // beyond the lag of a busy machine's delivery
  static constexpr DWORD kKeyUpHoldMs = 1000;
  static constexpr size_t kMaxTracks = 3;
  static constexpr size_t kHeldCapacity = 4096;  // events of one track; a longer track is no reader's

  constexpr SwipeAssembler() = default;
  SwipeAssembler(const SwipeAssembler &) = delete;
  SwipeAssembler &operator=(const SwipeAssembler &) = delete;

  // One key event; `armed` says whether a new swipe may start. True when the
  // event is swallowed.
  bool OnKeyEvent(const KeyEvent &event, bool armed, SwipeSink &sink);
  // The clock at `now`, with no event: ends a track or a swipe whose pause
  // has run out by kSilenceMarginMs.
  void OnClock(DWORD now, SwipeSink &sink);

  // The owner has replayed every event given back so far.
  void GiveBackDone() { givingBack_ = false; }
  // A swipe under way, or given-back events not yet replayed.
  bool Busy() const { return phase_ != Phase::Idle || givingBack_; }
  // How many swipes have begun (wrapping): a change tells the owner that an
  // event began one.
  uint32_t SwipesBegun() const { return swipesBegun_; }

  void SetCapsLock(bool on) { capsLock_ = on; }
  bool CapsLock() const { return capsLock_; }

  // Forgets everything under way, wiping it (the capture thread ends).
  void Wipe();

 private:
  enum class Phase { Idle, Track, AfterTrack };
  enum Side { kLeft = 0, kRight = 1 };

  void EndWhatAPauseEnded(DWORD now, DWORD margin, SwipeSink &sink);
  bool OnKeyDown(const KeyEvent &event, bool repeat, bool armed, SwipeSink &sink);
  bool OnKeyDownAfterTrack(const KeyEvent &event, bool repeat, bool armed, SwipeSink &sink);
  bool OnKeyUp(const KeyEvent &event, SwipeSink &sink);
  void TrackModifiers(const KeyEvent &event, bool repeat);
  char Decode(DWORD virtualKey, DWORD swipeStart) const;
  char DecodeStartSentinel(DWORD virtualKey, DWORD time) const;

  void StartTrack(const KeyEvent &event, char sentinel);
  void Hold(const KeyEvent &event);
  void KeepKeyDown(const KeyEvent &event);
  void CommitTrack(SwipeSink &sink);
  void RejectTrack(SwipeSink &sink);
  void FinishSwipe(SwipeSink &sink);
  void WipeTrack();

  Phase phase_ = Phase::Idle;
  bool givingBack_ = false;
  bool capsLock_ = false;
  bool shiftDown_[2] = {};
  DWORD shiftDownAt_[2] = {};     // the first press of a Shift key held down
  DWORD shiftPressedAt_[2] = {};  // its latest press, a repeat of it included
  DWORD swipeStart_ = 0;          // time of the swipe's first start sentinel
  DWORD lastKeyTime_ = 0;         // time of the last key-down that belongs to the swipe
  size_t length_ = 0;             // characters gathered, committed tracks and the current one
  size_t committed_ = 0;          // characters of the tracks taken as card data
  size_t tracks_ = 0;             // tracks of the swipe, the current one included
  uint32_t swipesBegun_ = 0;
  unsigned char data_[kCapacity] = {};
  KeyEvent held_[kHeldCapacity] = {};
  size_t heldCount_ = 0;
  // Per virtual-key code: down as the events tell, a key-down among the held
  // events, and a kept key-down whose key-up is still to be swallowed (with
  // its time).
  bool down_[256] = {};
  bool downHeld_[256] = {};
  bool downKept_[256] = {};
  DWORD downKeptAt_[256] = {};
};

}  // namespace torva::hook
