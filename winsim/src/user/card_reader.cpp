// winsim_type_keys and winsim_type_keys_with: the card reader types like a
// keyboard wedge, one key at a time, key-down then key-up, holding a shift
// key around the keys that need it, and pauses after each character if told
// to. Every event is a keystroke of its own in the input stream, so other
// input may come between them, as between a real reader's keystrokes.
#include <vector>

#include "kernel/waits.h"
#include "user/input_stream.h"
#include "user/keyboard_layout.h"
#include "user/keyboard_state.h"
#include "winsim/control.h"

namespace winsim {
namespace {

// A reader's pace between characters: what winsim_type_keys types with.
constexpr unsigned kReaderKeyIntervalMs = 2;

bool TypeKey(BYTE virtualKey, bool keyUp) { return InsertKeyEvents({TypedKeyEvent(virtualKey, keyUp)}); }

bool TypeCharacter(const KeyStroke &stroke, BYTE shiftKey) {
  if (stroke.shift && !TypeKey(shiftKey, false)) return false;
  if (!TypeKey(stroke.virtualKey, false) || !TypeKey(stroke.virtualKey, true)) return false;
  return !stroke.shift || TypeKey(shiftKey, true);
}

// Sleeps as Sleep does, without leaving a terminated thread from under the
// caller's locals. False when the thread was terminated.
bool Pause(DWORD milliseconds) {
  if (milliseconds > 0) {
    WaitLock lock;
    WaitUntil(lock.Lock(), milliseconds, [] { return false; });
  }
  return !CurrentThreadTerminated();
}

}  // namespace
}  // namespace winsim

extern "C" int winsim_type_keys(const char *text) {
  WinsimTyping typing{};
  typing.keyIntervalMs = winsim::kReaderKeyIntervalMs;
  return winsim_type_keys_with(text, &typing);
}

extern "C" int winsim_type_keys_with(const char *text, const WinsimTyping *typing) {
  if (text == nullptr) return 0;
  const WinsimTyping how = typing != nullptr ? *typing : WinsimTyping{};
  // Nothing is typed unless every character can be.
  std::vector<winsim::KeyStroke> strokes;
  for (const char *character = text; *character != '\0'; ++character) {
    winsim::KeyStroke stroke{};
    const bool typeable = (how.keypadDigits != 0 && winsim::KeypadKeyForCharacter(*character, &stroke)) ||
                          winsim::KeyForCharacter(*character, &stroke);
    if (!typeable) return 0;
    strokes.push_back(stroke);
  }
  const BYTE shiftKey = how.rightShift != 0 ? VK_RSHIFT : winsim::kShiftKey;
  for (winsim::KeyStroke stroke : strokes) {
    // A reader that corrects for Caps Lock looks at it anew for each letter.
    if (how.capsLockCorrection != 0 && winsim::IsLetterKey(stroke.virtualKey) && winsim::CapsLockOn()) {
      stroke.shift = !stroke.shift;
    }
    if (!winsim::TypeCharacter(stroke, shiftKey) || !winsim::Pause(how.keyIntervalMs)) return 0;
  }
  return 1;
}
