/*
 * Builds up typed text from key events, with one mutex guarding the text and both shift flags. The
 * input stream's Deliver updates the key state before it calls in here, so Caps Lock is read from
 * that shared state, while shift is followed from the events themselves.
 */
#include "user/focused_application.h"

#include <mutex>
#include <string>

#include "machine.h"
#include "text_record.h"
#include "user/keyboard_state.h"
#include "winsim/control.h"
#include "winsim/core/keyboard_layout.h"

namespace winsim {
namespace {

struct FocusedApplication {
  std::mutex lock;
  std::string text;
  // Kept apart so that releasing one shift key while the other is held leaves shift on.
  bool leftShiftDown = false;
  bool rightShiftDown = false;
};

FocusedApplication &State() {
  static auto *application = new FocusedApplication;  // outlives every static destructor
  return *application;
}

void ResetFocusedApplication() {
  FocusedApplication &application = State();
  std::lock_guard<std::mutex> guard(application.lock);
  application.text.clear();
  application.leftShiftDown = false;
  application.rightShiftDown = false;
}

const bool registered = RegisterReset(&ResetFocusedApplication);

}  // namespace

void FocusedApplicationReceives(DWORD virtualKey, bool keyUp) {
  // Caps Lock inverts the case of letters, and of nothing else.
  const bool capsLock = core::IsLetterKey(virtualKey) && CapsLockOn();
  FocusedApplication &application = State();
  std::lock_guard<std::mutex> guard(application.lock);
  // Shift keys come before the key-up return below, because their releases must clear the flag;
  // plain VK_SHIFT counts as left.
  if (virtualKey == VK_LSHIFT || virtualKey == VK_SHIFT) {
    application.leftShiftDown = !keyUp;
    return;
  }
  if (virtualKey == VK_RSHIFT) {
    application.rightShiftDown = !keyUp;
    return;
  }
  if (keyUp) return;
  const bool shift = application.leftShiftDown || application.rightShiftDown;
  // Exclusive or: shift+A under Caps Lock gives true != true, so unshifted 'a'; for a digit
  // capsLock is false and shift alone decides.
  const char character = core::CharacterForKey(virtualKey, shift != capsLock);
  if (character != '\0') application.text.push_back(character);
}

}  // namespace winsim

extern "C" int winsim_focused_text(char *buffer, unsigned capacity) {
  winsim::FocusedApplication &application = winsim::State();
  std::lock_guard<std::mutex> guard(application.lock);
  return winsim::CopyOutText(application.text, buffer, capacity);
}
