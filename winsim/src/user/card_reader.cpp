// winsim_type_keys: the card reader types like a keyboard wedge, one key at a
// time, key-down then key-up, holding left shift around the keys that need
// it. Every event runs through the low-level hook chain; what no hook
// swallows reaches the focused application.
#include <vector>

#include "user/focused_application.h"
#include "user/keyboard_hooks.h"
#include "user/keyboard_layout.h"
#include "winsim/control.h"

namespace winsim {
namespace {

void TypeKey(BYTE virtualKey, BYTE scanCode, bool keyUp) {
  KBDLLHOOKSTRUCT event{};
  event.vkCode = virtualKey;
  event.scanCode = scanCode;
  event.flags = keyUp ? LLKHF_UP : 0;
  event.time = GetTickCount();
  const bool swallowed = DeliverKeyEvent(keyUp ? WM_KEYUP : WM_KEYDOWN, event);
  if (!swallowed) FocusedApplicationReceives(virtualKey, keyUp);
}

}  // namespace
}  // namespace winsim

extern "C" int winsim_type_keys(const char *text) {
  if (text == nullptr) return 0;
  // Nothing is typed unless every character can be.
  std::vector<winsim::KeyStroke> strokes;
  for (const char *character = text; *character != '\0'; ++character) {
    winsim::KeyStroke stroke{};
    if (!winsim::KeyForCharacter(*character, &stroke)) return 0;
    strokes.push_back(stroke);
  }
  const BYTE shiftScanCode = winsim::ScanCodeForKey(winsim::kShiftKey);
  for (const winsim::KeyStroke &stroke : strokes) {
    if (stroke.shift) winsim::TypeKey(winsim::kShiftKey, shiftScanCode, false);
    winsim::TypeKey(stroke.virtualKey, stroke.scanCode, false);
    winsim::TypeKey(stroke.virtualKey, stroke.scanCode, true);
    if (stroke.shift) winsim::TypeKey(winsim::kShiftKey, shiftScanCode, true);
  }
  return 1;
}
