#include "swipe_assembler.h"

#include "us_keyboard.h"

namespace torva::hook {
namespace {

bool IsStartSentinel(char character) { return character == '%' || character == ';'; }

}  // namespace

SwipeAssembler::Verdict SwipeAssembler::OnArmedKey(DWORD virtualKey, bool keyUp, DWORD now) {
  const DWORD key = virtualKey & 0xFF;
  TrackShift(virtualKey, keyUp);
  if (inSwipe_) lastEventTime_ = now;

  Verdict verdict;
  if (keyUp) {
    verdict.swallow = swallowedDown_[key];
    swallowedDown_[key] = false;
    return verdict;
  }
  if (!inSwipe_) {
    // Outside a swipe only a start sentinel is taken.
    const char character = UsCharacter(virtualKey, Shifted());
    if (!IsStartSentinel(character)) return verdict;
    inSwipe_ = true;
    lastEventTime_ = now;
    buffer_[0] = static_cast<unsigned char>(character);
    length_ = 1;
  } else if (virtualKey == VK_RETURN) {
    verdict.complete = true;
  } else if (!IsShiftKey(virtualKey)) {
    const char character = UsCharacter(virtualKey, Shifted());
    if (character != '\0' && length_ < kCapacity) buffer_[length_++] = static_cast<unsigned char>(character);
  }
  swallowedDown_[key] = true;
  verdict.swallow = true;
  return verdict;
}

void SwipeAssembler::OnDisarmedKey(DWORD virtualKey, bool keyUp) { TrackShift(virtualKey, keyUp); }

void SwipeAssembler::Discard() {
  SecureZeroMemory(buffer_, sizeof buffer_);
  length_ = 0;
  inSwipe_ = false;
}

void SwipeAssembler::ForgetSwallowedKeys() {
  for (bool &swallowed : swallowedDown_) swallowed = false;
}

void SwipeAssembler::TrackShift(DWORD virtualKey, bool keyUp) {
  if (virtualKey == VK_LSHIFT || virtualKey == VK_SHIFT) leftShiftDown_ = !keyUp;
  if (virtualKey == VK_RSHIFT) rightShiftDown_ = !keyUp;
}

}  // namespace torva::hook
