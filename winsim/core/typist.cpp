// winsim_type_keys, winsim_type_keys_with and winsim_key_event: the card
// reader types like a keyboard wedge, one key at a time, key-down then
// key-up, holding a shift key around the keys that need it; a cashier
// presses or releases one key. Every event is an input run of its own
// (SendKeyEvent, platform.h), so that other input may come between a
// reader's keystrokes as between a real reader's.
//
// A reader's keystrokes keep their pace however late the machine delivers
// them: the reader clocks them out itself. So the typist waits for each
// character's moment on the reader's schedule (start + i * interval) on a
// deadline counted from the start, not from the last pause, so that a pause
// that overshoots on a loaded machine does not delay the characters after
// it; and it stamps each character with the tick count when it is typed
// (at the tick's granularity, typing_clock.h), except that two characters'
// stamps lie no further apart than the reader's pace, or kCatchUpStepMs when
// the pace is quicker. A character delivered late (a pause that overshot, a
// hook that answered slowly) thus leaves no longer a gap in the stamps than
// a reader's, and the stamps catch up on the clock from there, step by step
// (the first character is stamped with the start, the schedule's origin):
// a slow reader's stamps keep its schedule exactly, a quick one's come back
// to the clock within a few characters, and they stay close to the keys
// stamped around them as they are pressed (a cashier's, winsim_key_event).
// A stamp is never ahead of the clock. After the last character the typist
// waits out one more interval, as a reader leaves it before whatever comes
// next.
#include <cstdint>
#include <vector>

#include "winsim/control.h"
#include "winsim/core/keyboard_layout.h"
#include "winsim/core/last_error_kept.h"
#include "winsim/core/platform.h"
#include "winsim/core/typing_clock.h"

namespace winsim::core {
namespace {

// A reader's pace between characters: what winsim_type_keys types with.
constexpr unsigned kReaderKeyIntervalMs = 2;

// The longest step between two characters' stamps of a quick reader that
// fell behind: well below the pause after which a reader's track is over,
// with room for a step of the coarsest tick.
constexpr unsigned kCatchUpStepMs = 30;

// The keystrokes that type `text`; false when a character cannot be typed.
bool StrokesFor(const char *text, bool keypadDigits, std::vector<KeyStroke> *strokes) {
  for (const char *character = text; *character != '\0'; ++character) {
    KeyStroke stroke{};
    const bool typeable =
        (keypadDigits && KeypadKeyForCharacter(*character, &stroke)) || KeyForCharacter(*character, &stroke);
    if (!typeable) return false;
    strokes->push_back(stroke);
  }
  return true;
}

bool TypeCharacter(const KeyStroke &stroke, BYTE shiftKey, DWORD stamp) {
  if (stroke.shift && !SendKeyEvent(shiftKey, false, stamp)) return false;
  if (!SendKeyEvent(stroke.virtualKey, false, stamp) || !SendKeyEvent(stroke.virtualKey, true, stamp)) return false;
  return !stroke.shift || SendKeyEvent(shiftKey, true, stamp);
}

// Waits until the tick count has reached `tick` (at once when it has); false
// when the calling thread was terminated meanwhile.
bool PauseUntil(DWORD tick) {
  for (;;) {
    // The tick count wraps at 2^32, so the distance is taken signed.
    const auto remaining = static_cast<int32_t>(tick - GetTickCount());
    if (remaining <= 0) return true;
    if (!PauseTyping(static_cast<DWORD>(remaining))) return false;
  }
}

bool Type(const std::vector<KeyStroke> &strokes, const WinsimTyping &how) {
  const BYTE shiftKey = how.rightShift != 0 ? VK_RSHIFT : kShiftKey;
  const DWORD longestStep = how.keyIntervalMs > kCatchUpStepMs ? how.keyIntervalMs : kCatchUpStepMs;
  DWORD due = GetTickCount();
  // As if a character had been stamped one step before the first: the first
  // is then stamped at the start itself, however late it is typed.
  DWORD stamp = due - longestStep;
  for (KeyStroke stroke : strokes) {
    if (!PauseUntil(due)) return false;
    const DWORD now = GetTickCount();
    stamp = static_cast<int32_t>(now - stamp) <= static_cast<int32_t>(longestStep) ? now : stamp + longestStep;
    // A reader that corrects for Caps Lock looks at it anew for each letter.
    if (how.capsLockCorrection != 0 && IsLetterKey(stroke.virtualKey) && SystemCapsLockOn()) {
      stroke.shift = !stroke.shift;
    }
    if (!TypeCharacter(stroke, shiftKey, TypedKeyStamp(stamp))) return false;
    due += how.keyIntervalMs;
  }
  return PauseUntil(due);
}

}  // namespace
}  // namespace winsim::core

extern "C" int winsim_type_keys(const char *text) {
  WinsimTyping typing{};
  typing.keyIntervalMs = winsim::core::kReaderKeyIntervalMs;
  return winsim_type_keys_with(text, &typing);
}

extern "C" int winsim_type_keys_with(const char *text, const WinsimTyping *typing) {
  const winsim::core::LastErrorKept kept;
  if (text == nullptr) return 0;
  const WinsimTyping how = typing != nullptr ? *typing : WinsimTyping{};
  // Nothing is typed unless every character can be.
  std::vector<winsim::core::KeyStroke> strokes;
  if (!winsim::core::StrokesFor(text, how.keypadDigits != 0, &strokes)) return 0;
  winsim::core::PrepareForTyping();
  return winsim::core::Type(strokes, how) ? 1 : 0;
}

extern "C" int winsim_key_event(unsigned virtualKey, int keyUp) {
  const winsim::core::LastErrorKept kept;
  if (virtualKey == 0 || virtualKey > 0xFE) return 0;
  winsim::core::PrepareForTyping();
  const DWORD stamp = winsim::core::TypedKeyStamp(GetTickCount());
  return winsim::core::SendKeyEvent(static_cast<BYTE>(virtualKey), keyUp != 0, stamp) ? 1 : 0;
}
