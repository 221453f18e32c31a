// The US keyboard layout, both ways: which key (virtual-key code, scan code)
// and shift state type a character, and which character a key gives with or
// without shift. '\n' and '\r' are the Enter key, which gives '\n'.
#pragma once

#include "winsim/windows.h"

namespace winsim {

struct KeyStroke {
  BYTE virtualKey;
  BYTE scanCode;
  bool shift;
};

// False for a character the layout cannot type.
bool KeyForCharacter(char character, KeyStroke *stroke);

// The character a key gives, or '\0' for a key that gives none.
char CharacterForKey(DWORD virtualKey, bool shift);

// The scan code of a key, or 0 when the layout has none for it.
BYTE ScanCodeForKey(DWORD virtualKey);

// Left shift, the one a keyboard wedge holds.
constexpr BYTE kShiftKey = VK_LSHIFT;

}  // namespace winsim
