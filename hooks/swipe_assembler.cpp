#include "swipe_assembler.h"

#include "us_keyboard.h"

namespace torva::hook {
namespace {

bool IsStartSentinel(char character) { return character == '%' || character == ';'; }

constexpr char kEndSentinel = '?';

// `later` minus `earlier` on the wrapping millisecond clock; negative when
// `later` is in fact earlier.
int32_t Elapsed(DWORD earlier, DWORD later) { return static_cast<int32_t>(later - earlier); }

bool Within(DWORD earlier, DWORD later, DWORD limitMs) {
  return Elapsed(earlier, later) <= static_cast<int32_t>(limitMs);
}

}  // namespace

bool SwipeAssembler::OnKeyEvent(const KeyEvent &event, bool armed, SwipeSink &sink) {
  // A pause that ran out before this event, by its time stamp, ends what it
  // ends first.
  EndWhatAPauseEnded(event.time, 0, sink);
  const DWORD key = event.virtualKey & 0xFF;
  const bool repeat = !event.keyUp && down_[key];
  down_[key] = !event.keyUp;
  TrackModifiers(event, repeat);
  // A new press of a key takes the place of one kept earlier whose key-up
  // never came: the key-up that follows is this press's and goes where this
  // press goes, so the application never sees its key stay down.
  if (!event.keyUp) downKept_[key] = false;
  if (phase_ == Phase::Idle && givingBack_) {
    sink.GiveBack(event);
    return true;
  }
  const bool swallowed = event.keyUp ? OnKeyUp(event, sink) : OnKeyDown(event, repeat, armed, sink);
  if (swallowed || !givingBack_) return swallowed;
  // Events given back are still waiting to be replayed (a swipe under way
  // gave back key-ups of keys pressed before it): one that would pass now
  // goes behind them, so the application gets them in the order typed.
  sink.GiveBack(event);
  return true;
}

void SwipeAssembler::OnClock(DWORD now, SwipeSink &sink) { EndWhatAPauseEnded(now, kSilenceMarginMs, sink); }

void SwipeAssembler::EndWhatAPauseEnded(DWORD now, DWORD margin, SwipeSink &sink) {
  const int32_t pause = Elapsed(lastKeyTime_, now);
  if (phase_ == Phase::Track && pause > static_cast<int32_t>(kReaderPauseMs + margin)) RejectTrack(sink);
  if (phase_ == Phase::AfterTrack && pause > static_cast<int32_t>(kInterTrackPauseMs + margin)) FinishSwipe(sink);
}

void SwipeAssembler::Wipe() {
  WipeTrack();
  SecureZeroMemory(data_, sizeof data_);
  length_ = committed_ = tracks_ = 0;
  phase_ = Phase::Idle;
  givingBack_ = false;
}

void SwipeAssembler::TrackModifiers(const KeyEvent &event, bool repeat) {
  if (IsShiftKey(event.virtualKey)) {
    const Side side = IsRightShiftKey(event.virtualKey) ? kRight : kLeft;
    if (!event.keyUp) {
      if (!shiftDown_[side]) shiftDownAt_[side] = event.time;  // auto-repeat keeps the first press
      shiftPressedAt_[side] = event.time;
    }
    shiftDown_[side] = !event.keyUp;
  }
  // Caps Lock toggles at its press, not at the repeats of a held key.
  if (event.virtualKey == VK_CAPITAL && !event.keyUp && !repeat) capsLock_ = !capsLock_;
}

char SwipeAssembler::Decode(DWORD virtualKey, DWORD swipeStart) const {
  // A Shift key counts when it went down during the swipe or just before it.
  bool shift = false;
  for (int side = kLeft; side <= kRight; ++side) {
    if (shiftDown_[side] && Within(shiftDownAt_[side], swipeStart, kReaderPauseMs)) shift = true;
  }
  return UsCharacter(virtualKey, shift, capsLock_);
}

char SwipeAssembler::DecodeStartSentinel(DWORD virtualKey, DWORD time) const {
  // A reader's own Shift press right before its '%' counts even while the
  // cashier holds that Shift key: the press comes as a repeat then.
  for (int side = kLeft; side <= kRight; ++side) {
    if (shiftDown_[side] && Within(shiftPressedAt_[side], time, kReaderPauseMs) &&
        UsCharacter(virtualKey, true, capsLock_) == '%') {
      return '%';
    }
  }
  return Decode(virtualKey, time);
}

bool SwipeAssembler::OnKeyDown(const KeyEvent &event, bool repeat, bool armed, SwipeSink &sink) {
  const DWORD key = event.virtualKey & 0xFF;
  if (!IsReaderKey(key)) return false;  // the cashier's, also inside a swipe, which goes on
  switch (phase_) {
    case Phase::Idle: {
      if (!armed || IsShiftKey(key)) return false;  // Shift before a sentinel: nothing tells it from typing yet
      const char character = DecodeStartSentinel(key, event.time);
      if (!IsStartSentinel(character)) return false;
      swipeStart_ = event.time;
      length_ = committed_ = tracks_ = 0;
      ++swipesBegun_;
      StartTrack(event, character);
      return true;
    }
    case Phase::AfterTrack:
      return OnKeyDownAfterTrack(event, repeat, armed, sink);
    case Phase::Track:
      break;
  }

  if (heldCount_ == kHeldCapacity) {
    RejectTrack(sink);
    sink.GiveBack(event);
    return true;
  }
  if (IsShiftKey(key)) {
    Hold(event);
    return true;
  }
  if (repeat) {
    if (!downHeld_[key]) return false;  // a key the cashier holds down repeats
    Hold(event);                        // the repeat of a key in this track goes with it
    return true;
  }
  if (IsTrackTerminator(key)) {  // the track ended before its end sentinel
    RejectTrack(sink);
    sink.GiveBack(event);
    return true;
  }
  const char character = Decode(key, swipeStart_);
  Hold(event);
  if (length_ < kCapacity) data_[length_++] = static_cast<unsigned char>(character);
  lastKeyTime_ = event.time;
  if (character == kEndSentinel) {
    CommitTrack(sink);
    phase_ = Phase::AfterTrack;
  }
  return true;
}

bool SwipeAssembler::OnKeyDownAfterTrack(const KeyEvent &event, bool repeat, bool armed, SwipeSink &sink) {
  const DWORD key = event.virtualKey & 0xFF;
  if (IsShiftKey(key) || repeat) return false;
  const char character = IsTrackTerminator(key) ? '\0' : Decode(key, swipeStart_);
  if (character == ';' && tracks_ < kMaxTracks) {
    StartTrack(event, character);
    return true;
  }
  if (!IsStartSentinel(character) && Within(lastKeyTime_, event.time, kReaderPauseMs)) {
    // At the reader's pace after its track: its suffix, Enter or Tab.
    KeepKeyDown(event);
    lastKeyTime_ = event.time;
    return true;
  }
  // A pause, or a track 1 (a new card): the swipe is over; the key is the
  // application's, or begins the next swipe.
  FinishSwipe(sink);
  return OnKeyDown(event, repeat, armed, sink);
}

bool SwipeAssembler::OnKeyUp(const KeyEvent &event, SwipeSink &sink) {
  const DWORD key = event.virtualKey & 0xFF;
  if (phase_ == Phase::Track && (IsReaderKey(key) || downHeld_[key])) {
    // Every event of a reader's key in a track is held, so that giving it
    // back keeps the application's view of the keys whole. A track too long
    // for the list is no reader's: it is given back, this key-up behind it,
    // as a key-down would be; letting the key-up pass would put it before
    // its own held key-down.
    if (heldCount_ == kHeldCapacity) {
      RejectTrack(sink);
      sink.GiveBack(event);
      return true;
    }
    Hold(event);
    return true;
  }
  if (downKept_[key]) {
    downKept_[key] = false;
    return Elapsed(downKeptAt_[key], event.time) < static_cast<int32_t>(kKeyUpHoldMs);
  }
  return false;
}

void SwipeAssembler::StartTrack(const KeyEvent &event, char sentinel) {
  phase_ = Phase::Track;
  ++tracks_;
  heldCount_ = 0;
  Hold(event);
  if (length_ < kCapacity) data_[length_++] = static_cast<unsigned char>(sentinel);
  lastKeyTime_ = event.time;
}

void SwipeAssembler::Hold(const KeyEvent &event) {
  const DWORD key = event.virtualKey & 0xFF;
  if (event.keyUp) {
    // A key-up whose key-down is held goes with it; one whose key-down was
    // kept earlier is swallowed for good.
    if (!downHeld_[key] && downKept_[key]) {
      downKept_[key] = false;
      if (Elapsed(downKeptAt_[key], event.time) < static_cast<int32_t>(kKeyUpHoldMs)) return;
    }
    downHeld_[key] = false;
  } else {
    downHeld_[key] = true;
  }
  held_[heldCount_++] = event;
}

void SwipeAssembler::KeepKeyDown(const KeyEvent &event) {
  const DWORD key = event.virtualKey & 0xFF;
  downKept_[key] = true;
  downKeptAt_[key] = event.time;
}

void SwipeAssembler::CommitTrack(SwipeSink &sink) {
  committed_ = length_;
  // Kept key-downs whose key-ups are still to come stay swallowed; key-ups
  // of keys pressed before the swipe go to the application.
  for (size_t i = 0; i < heldCount_; ++i) {
    const KeyEvent &event = held_[i];
    const DWORD key = event.virtualKey & 0xFF;
    if (!event.keyUp && downHeld_[key]) {
      downHeld_[key] = false;
      KeepKeyDown(event);
    }
  }
  bool pressedDown[256] = {};
  for (size_t i = 0; i < heldCount_; ++i) {
    const KeyEvent &event = held_[i];
    const DWORD key = event.virtualKey & 0xFF;
    if (!event.keyUp) {
      pressedDown[key] = true;
    } else if (!pressedDown[key]) {
      sink.GiveBack(event);
      givingBack_ = true;  // what comes next waits behind it
    }
  }
  WipeTrack();
}

void SwipeAssembler::RejectTrack(SwipeSink &sink) {
  for (size_t i = 0; i < heldCount_; ++i) {
    downHeld_[held_[i].virtualKey & 0xFF] = false;
    sink.GiveBack(held_[i]);
  }
  givingBack_ = givingBack_ || heldCount_ > 0;
  WipeTrack();
  length_ = committed_;
  if (committed_ > 0) {
    FinishSwipe(sink);
  } else {
    SecureZeroMemory(data_, sizeof data_);
    tracks_ = 0;
    phase_ = Phase::Idle;
  }
}

void SwipeAssembler::FinishSwipe(SwipeSink &sink) {
  if (committed_ > 0) sink.SwipeFinished(data_, committed_);
  SecureZeroMemory(data_, sizeof data_);
  length_ = committed_ = tracks_ = 0;
  phase_ = Phase::Idle;
}

void SwipeAssembler::WipeTrack() {
  SecureZeroMemory(held_, sizeof(KeyEvent) * heldCount_);
  heldCount_ = 0;
}

}  // namespace torva::hook
