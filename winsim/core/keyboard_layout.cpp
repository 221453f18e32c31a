#include "winsim/core/keyboard_layout.h"

namespace winsim::core {
namespace {

// One key: the character without and with shift, its virtual-key code and
// its set-1 scan code.
struct Key {
  char plain;
  char shifted;
  BYTE virtualKey;
  BYTE scanCode;
};

constexpr Key kKeys[] = {
    {'1', '!', '1', 0x02},       {'2', '@', '2', 0x03},          {'3', '#', '3', 0x04},
    {'4', '$', '4', 0x05},       {'5', '%', '5', 0x06},          {'6', '^', '6', 0x07},
    {'7', '&', '7', 0x08},       {'8', '*', '8', 0x09},          {'9', '(', '9', 0x0A},
    {'0', ')', '0', 0x0B},       {'-', '_', VK_OEM_MINUS, 0x0C}, {'=', '+', VK_OEM_PLUS, 0x0D},
    {'\t', '\0', VK_TAB, 0x0F},  {'q', 'Q', 'Q', 0x10},          {'w', 'W', 'W', 0x11},
    {'e', 'E', 'E', 0x12},       {'r', 'R', 'R', 0x13},          {'t', 'T', 'T', 0x14},
    {'y', 'Y', 'Y', 0x15},       {'u', 'U', 'U', 0x16},          {'i', 'I', 'I', 0x17},
    {'o', 'O', 'O', 0x18},       {'p', 'P', 'P', 0x19},          {'[', '{', VK_OEM_4, 0x1A},
    {']', '}', VK_OEM_6, 0x1B},  {'\n', '\0', VK_RETURN, 0x1C},  {'a', 'A', 'A', 0x1E},
    {'s', 'S', 'S', 0x1F},       {'d', 'D', 'D', 0x20},          {'f', 'F', 'F', 0x21},
    {'g', 'G', 'G', 0x22},       {'h', 'H', 'H', 0x23},          {'j', 'J', 'J', 0x24},
    {'k', 'K', 'K', 0x25},       {'l', 'L', 'L', 0x26},          {';', ':', VK_OEM_1, 0x27},
    {'\'', '"', VK_OEM_7, 0x28}, {'`', '~', VK_OEM_3, 0x29},     {'\\', '|', VK_OEM_5, 0x2B},
    {'z', 'Z', 'Z', 0x2C},       {'x', 'X', 'X', 0x2D},          {'c', 'C', 'C', 0x2E},
    {'v', 'V', 'V', 0x2F},       {'b', 'B', 'B', 0x30},          {'n', 'N', 'N', 0x31},
    {'m', 'M', 'M', 0x32},       {',', '<', VK_OEM_COMMA, 0x33}, {'.', '>', VK_OEM_PERIOD, 0x34},
    {'/', '?', VK_OEM_2, 0x35},  {' ', ' ', VK_SPACE, 0x39},
};

// The digits of the numeric keypad (Num Lock on), which Shift leaves alone.
constexpr Key kKeypad[] = {
    {'7', '7', VK_NUMPAD7, 0x47}, {'8', '8', VK_NUMPAD8, 0x48}, {'9', '9', VK_NUMPAD9, 0x49},
    {'4', '4', VK_NUMPAD4, 0x4B}, {'5', '5', VK_NUMPAD5, 0x4C}, {'6', '6', VK_NUMPAD6, 0x4D},
    {'1', '1', VK_NUMPAD1, 0x4F}, {'2', '2', VK_NUMPAD2, 0x50}, {'3', '3', VK_NUMPAD3, 0x51},
    {'0', '0', VK_NUMPAD0, 0x52},
};

const Key *FindKey(DWORD virtualKey) {
  for (const Key &key : kKeys) {
    if (key.virtualKey == virtualKey) return &key;
  }
  for (const Key &key : kKeypad) {
    if (key.virtualKey == virtualKey) return &key;
  }
  return nullptr;
}

}  // namespace

bool KeyForCharacter(char character, KeyStroke *stroke) {
  if (character == '\r') character = '\n';
  if (character == '\0') return false;
  for (const Key &key : kKeys) {
    if (key.plain == character) {
      *stroke = KeyStroke{key.virtualKey, key.scanCode, false};
      return true;
    }
    if (key.shifted == character) {
      *stroke = KeyStroke{key.virtualKey, key.scanCode, true};
      return true;
    }
  }
  return false;
}

bool KeypadKeyForCharacter(char character, KeyStroke *stroke) {
  for (const Key &key : kKeypad) {
    if (key.plain == character) {
      *stroke = KeyStroke{key.virtualKey, key.scanCode, false};
      return true;
    }
  }
  return false;
}

char CharacterForKey(DWORD virtualKey, bool shift) {
  const Key *key = FindKey(virtualKey);
  if (key == nullptr) return '\0';
  // Tab and Enter type the same with shift held.
  return shift && key->shifted != '\0' ? key->shifted : key->plain;
}

bool IsLetterKey(DWORD virtualKey) { return virtualKey >= 'A' && virtualKey <= 'Z'; }

BYTE ScanCodeForKey(DWORD virtualKey) {
  switch (virtualKey) {
    case VK_LSHIFT:
    case VK_SHIFT:
      return 0x2A;
    case VK_RSHIFT:
      return 0x36;
    case VK_CAPITAL:
      return 0x3A;
    default:
      break;
  }
  const Key *key = FindKey(virtualKey);
  return key != nullptr ? key->scanCode : 0;
}

}  // namespace winsim::core
