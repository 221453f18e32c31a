// The US keyboard layout, both ways: which key (virtual-key code, scan code)
// and shift state type a character, and which character a key gives with or
// without shift. '\n' and '\r' are the Enter key, which gives '\n'. The
// keypad's digit keys give their digits with or without shift.
#pragma once

#include "winsim/windows.h"

namespace winsim::core {

struct KeyStroke {
  BYTE virtualKey;
  BYTE scanCode;
  bool shift;
};

// False for a character the layout cannot type.
bool KeyForCharacter(char character, KeyStroke *stroke);

// The keypad key of a digit; false for any other character.
bool KeypadKeyForCharacter(char character, KeyStroke *stroke);

// The character a key gives, or '\0' for a key that gives none.
char CharacterForKey(DWORD virtualKey, bool shift);

// A key of the letters A to Z, whose case Caps Lock inverts.
bool IsLetterKey(DWORD virtualKey);

// The scan code of a key, or 0 when the layout has none for it.
BYTE ScanCodeForKey(DWORD virtualKey);

// Left shift, the one a keyboard wedge holds unless told otherwise.
constexpr BYTE kShiftKey = VK_LSHIFT;

}  // namespace winsim::core
