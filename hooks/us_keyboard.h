// The characters of the US keyboard layout: which character a key gives with
// or without shift. The hook decodes keys itself, so that the card data does
// not depend on the layout the user has chosen.
#pragma once

#include "platform/win32.h"

namespace torva::hook {

// The character of a key, or '\0' for a key that types none (Enter, shift,
// function keys).
char UsCharacter(DWORD virtualKey, bool shift);

bool IsShiftKey(DWORD virtualKey);

}  // namespace torva::hook
