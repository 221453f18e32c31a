// The characters of the US keyboard layout: which character a key gives with
// or without shift, and with Caps Lock on or off. The hook decodes keys
// itself, so that the card data does not depend on the layout the user has
// chosen; readers that type for another layout are not supported.
#pragma once

#include "platform/win32.h"

namespace torva::hook {

// The character of a key, or '\0' for a key that types none (Enter, Tab,
// shift, function keys). Caps Lock inverts the case of letters only; the
// digits of the numeric keypad type digits whatever the shift.
char UsCharacter(DWORD virtualKey, bool shift, bool capsLock);

bool IsShiftKey(DWORD virtualKey);
// The left Shift key (VK_SHIFT counts as left: it is what a plain shift
// event carries) or the right one.
bool IsRightShiftKey(DWORD virtualKey);

// Enter or Tab: the keys by which a reader ends a track.
bool IsTrackTerminator(DWORD virtualKey);

// A key that a card reader types: one that types a character, a Shift key,
// Enter or Tab. Modifiers, navigation, function and editing keys are none.
bool IsReaderKey(DWORD virtualKey);

}  // namespace torva::hook
