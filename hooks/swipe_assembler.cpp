#include "swipe_assembler.h"

#include "us_keyboard.h"

namespace torva::hook {
namespace {

bool IsStartSentinel(char character) { return character == '%' || character == ';'; }

// `later` minus `earlier` on the wrapping millisecond clock; negative when
// `later` is in fact earlier.
int32_t Elapsed(DWORD earlier, DWORD later) { return static_cast<int32_t>(later - earlier); }

}  // namespace

bool SwipeAssembler::OnKeyEvent(const KeyEvent &event, bool armed, SwipeSink &sink) {
  // A pause that ran out before this event ends what it ends first.
  OnClock(event.time, sink);
  TrackModifiers(event);
  // A new press of a key takes the place of one kept earlier whose key-up
  // never came: the key-up that follows is this press's and goes where this
  // press goes, so the application never sees its key stay down.
  if (!event.keyUp) downKept_[event.virtualKey & 0xFF] = false;
  if (phase_ == Phase::Idle && givingBack_) {
    sink.GiveBack(event);
    return true;
  }
  const bool swallowed = event.keyUp ? OnKeyUp(event, sink) : OnKeyDown(event, armed, sink);
  if (swallowed || !givingBack_) return swallowed;
  // Events given back are still waiting to be replayed (a swipe under way
  // gave back key-ups of keys pressed before it): one that would pass now
  // goes behind them, so the application gets them in the order typed.
  sink.GiveBack(event);
  return true;
}

void SwipeAssembler::OnClock(DWORD now, SwipeSink &sink) {
  const int32_t pause = Elapsed(lastKeyTime_, now);
  if (phase_ == Phase::Track && pause > static_cast<int32_t>(kReaderKeyGapMs)) EndTrackAtPause(sink);
  if (phase_ == Phase::BetweenTracks && pause > static_cast<int32_t>(kInterTrackGapMs)) FinishSwipe(sink);
}

void SwipeAssembler::Wipe() {
  WipeTrack();
  SecureZeroMemory(data_, sizeof data_);
  length_ = committed_ = trackStart_ = 0;
  phase_ = Phase::Idle;
  givingBack_ = false;
}

void SwipeAssembler::TrackModifiers(const KeyEvent &event) {
  if (IsShiftKey(event.virtualKey)) {
    const Side side = IsRightShiftKey(event.virtualKey) ? kRight : kLeft;
    if (!event.keyUp && !shiftDown_[side]) shiftDownAt_[side] = event.time;  // auto-repeat keeps the first press
    shiftDown_[side] = !event.keyUp;
  }
  if (event.virtualKey == VK_CAPITAL && !event.keyUp) capsLock_ = !capsLock_;
}

char SwipeAssembler::Decode(DWORD virtualKey, DWORD swipeStart) const {
  // A Shift key counts when it went down during the swipe or just before it.
  bool shift = false;
  for (int side = kLeft; side <= kRight; ++side) {
    if (shiftDown_[side] && Elapsed(shiftDownAt_[side], swipeStart) <= static_cast<int32_t>(kReaderKeyGapMs)) {
      shift = true;
    }
  }
  return UsCharacter(virtualKey, shift, capsLock_);
}

bool SwipeAssembler::OnKeyDown(const KeyEvent &event, bool armed, SwipeSink &sink) {
  const DWORD key = event.virtualKey & 0xFF;
  switch (phase_) {
    case Phase::Idle: {
      if (!armed || IsShiftKey(key)) return false;  // Shift before a sentinel: nothing tells it from typing yet
      const char character = Decode(key, event.time);
      if (!IsStartSentinel(character)) return false;
      swipeStart_ = event.time;
      length_ = committed_ = 0;
      StartTrack(event, character);
      return true;
    }
    case Phase::BetweenTracks: {
      if (IsShiftKey(key)) return false;
      const char character = Decode(key, swipeStart_);
      if (IsStartSentinel(character)) {
        StartTrack(event, character);
        return true;
      }
      // Anything else ends the swipe; the key is the application's.
      FinishSwipe(sink);
      return OnKeyDown(event, armed, sink);
    }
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
  if (IsTrackTerminator(key)) {
    if (!TrackShaped()) {
      RejectTrack(sink);
      sink.GiveBack(event);
      return true;
    }
    CommitTrack(sink);
    downKept_[key] = true;
    downKeptAt_[key] = event.time;
    lastKeyTime_ = event.time;
    phase_ = Phase::BetweenTracks;
    return true;
  }
  const char character = Decode(key, swipeStart_);
  if (character == '\0') {  // no reader types it: a cashier's key
    RejectTrack(sink);
    sink.GiveBack(event);
    return true;
  }
  Hold(event);
  if (length_ < kCapacity) data_[length_++] = static_cast<unsigned char>(character);
  lastKeyTime_ = event.time;
  return true;
}

bool SwipeAssembler::OnKeyUp(const KeyEvent &event, SwipeSink &sink) {
  const DWORD key = event.virtualKey & 0xFF;
  if (phase_ == Phase::Track) {
    // Every event of a track is held, so that giving it back keeps the
    // application's view of the keys whole. A track too long for the list
    // is no reader's: it is given back, this key-up behind it, as a key-down
    // would be; letting the key-up pass would put it before its own held
    // key-down.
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
  trackStart_ = length_;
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

bool SwipeAssembler::TrackShaped() const {
  const size_t trackLength = length_ - trackStart_;
  if (trackLength < 2) return false;
  if (data_[length_ - 1] == '?') return true;
  return trackLength >= 3 && data_[length_ - 2] == '?';  // the end sentinel and a check character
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
      downKept_[key] = true;
      downKeptAt_[key] = event.time;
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
    phase_ = Phase::Idle;
  }
}

void SwipeAssembler::FinishSwipe(SwipeSink &sink) {
  if (committed_ > 0) sink.SwipeFinished(data_, committed_);
  SecureZeroMemory(data_, sizeof data_);
  length_ = committed_ = trackStart_ = 0;
  phase_ = Phase::Idle;
}

void SwipeAssembler::EndTrackAtPause(SwipeSink &sink) {
  if (!TrackShaped()) {
    RejectTrack(sink);
    return;
  }
  CommitTrack(sink);
  FinishSwipe(sink);
}

void SwipeAssembler::WipeTrack() {
  SecureZeroMemory(held_, sizeof held_);
  heldCount_ = 0;
}

}  // namespace torva::hook
