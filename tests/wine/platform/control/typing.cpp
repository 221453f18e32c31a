// winsim_type_keys, winsim_type_keys_with and winsim_key_event on Windows:
// each key event goes into the system's input stream with SendInput, one
// call per event, so that other input may come between a reader's
// keystrokes as between a real reader's. The system calls the low-level
// keyboard hooks (the hook library's among them) on their own threads, and
// SendInput returns once they have all answered, under Wine as on Windows,
// so the call returns when every keystroke was delivered. The US layout and
// the shift rules are winsim's (winsim/src/user/keyboard_layout.h).
//
// Difference from winsim: the hooks see every event with LLKHF_INJECTED, as
// SendInput marks it; a reader's own keystrokes come without that flag.
#include "control/typing.h"

#include <vector>

#include "control/focused_application.h"
#include "platform/win32.h"
#include "user/keyboard_layout.h"
#include "user/typing_clock.h"
#include "winsim/control.h"
#include "winsim/core/last_error_kept.h"

namespace {

// A reader's pace between characters: what winsim_type_keys types with.
constexpr unsigned kReaderKeyIntervalMs = 2;

bool SendKey(WORD virtualKey, bool keyUp) {
  INPUT input{};
  input.type = INPUT_KEYBOARD;
  input.ki.wVk = virtualKey;
  input.ki.wScan = winsim::ScanCodeForKey(virtualKey);
  input.ki.dwFlags = keyUp ? KEYEVENTF_KEYUP : 0;
  input.ki.time = winsim::TypedKeyStamp(GetTickCount());
  return SendInput(1, &input, sizeof input) == 1;
}

bool TypeCharacter(const winsim::KeyStroke &stroke, BYTE shiftKey) {
  if (stroke.shift && !SendKey(shiftKey, false)) return false;
  if (!SendKey(stroke.virtualKey, false) || !SendKey(stroke.virtualKey, true)) return false;
  return !stroke.shift || SendKey(shiftKey, true);
}

bool CapsLockOn() { return (GetKeyState(VK_CAPITAL) & 1) != 0; }

}  // namespace

namespace torva::wine {

void TurnCapsLockOff() {
  if (CapsLockOn()) {
    SendKey(VK_CAPITAL, false);
    SendKey(VK_CAPITAL, true);
  }
}

}  // namespace torva::wine

extern "C" int winsim_type_keys(const char *text) {
  const winsim::core::LastErrorKept kept;
  WinsimTyping typing{};
  typing.keyIntervalMs = kReaderKeyIntervalMs;
  return winsim_type_keys_with(text, &typing);
}

extern "C" int winsim_type_keys_with(const char *text, const WinsimTyping *typing) {
  const winsim::core::LastErrorKept kept;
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
  torva::wine::FocusApplication();
  const BYTE shiftKey = how.rightShift != 0 ? VK_RSHIFT : winsim::kShiftKey;
  for (winsim::KeyStroke stroke : strokes) {
    // A reader that corrects for Caps Lock looks at it anew for each letter.
    if (how.capsLockCorrection != 0 && winsim::IsLetterKey(stroke.virtualKey) && CapsLockOn()) {
      stroke.shift = !stroke.shift;
    }
    if (!TypeCharacter(stroke, shiftKey)) return 0;
    if (how.keyIntervalMs > 0) Sleep(how.keyIntervalMs);
  }
  return 1;
}

extern "C" int winsim_key_event(unsigned virtualKey, int keyUp) {
  const winsim::core::LastErrorKept kept;
  if (virtualKey == 0 || virtualKey > 0xFE) return 0;
  torva::wine::FocusApplication();
  return SendKey(static_cast<WORD>(virtualKey), keyUp != 0) ? 1 : 0;
}
