#include "user/keyboard_layout.h"

namespace winsim {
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
    {'1', '!', '1', 0x02},           {'2', '@', '2', 0x03},           {'3', '#', '3', 0x04},
    {'4', '$', '4', 0x05},           {'5', '%', '5', 0x06},           {'6', '^', '6', 0x07},
    {'7', '&', '7', 0x08},           {'8', '*', '8', 0x09},           {'9', '(', '9', 0x0A},
    {'0', ')', '0', 0x0B},           {'-', '_', VK_OEM_MINUS, 0x0C},  {'=', '+', VK_OEM_PLUS, 0x0D},
    {'\t', '\0', VK_TAB, 0x0F},      {'q', 'Q', 'Q', 0x10},           {'w', 'W', 'W', 0x11},
    {'e', 'E', 'E', 0x12},           {'r', 'R', 'R', 0x13},           {'t', 'T', 'T', 0x14},
    {'y', 'Y', 'Y', 0x15},           {'u', 'U', 'U', 0x16},           {'i', 'I', 'I', 0x17},
    {'o', 'O', 'O', 0x18},           {'p', 'P', 'P', 0x19},           {'[', '{', VK_OEM_4, 0x1A},
    {']', '}', VK_OEM_6, 0x1B},      {'\n', '\0', VK_RETURN, 0x1C},   {'a', 'A', 'A', 0x1E},
    {'s', 'S', 'S', 0x1F},           {'d', 'D', 'D', 0x20},           {'f', 'F', 'F', 0x21},
    {'g', 'G', 'G', 0x22},           {'h', 'H', 'H', 0x23},           {'j', 'J', 'J', 0x24},
    {'k', 'K', 'K', 0x25},           {'l', 'L', 'L', 0x26},           {';', ':', VK_OEM_1, 0x27},
    {'\'', '"', VK_OEM_7, 0x28},     {'`', '~', VK_OEM_3, 0x29},      {'\\', '|', VK_OEM_5, 0x2B},
    {'z', 'Z', 'Z', 0x2C},           {'x', 'X', 'X', 0x2D},           {'c', 'C', 'C', 0x2E},
    {'v', 'V', 'V', 0x2F},           {'b', 'B', 'B', 0x30},           {'n', 'N', 'N', 0x31},
    {'m', 'M', 'M', 0x32},           {',', '<', VK_OEM_COMMA, 0x33},  {'.', '>', VK_OEM_PERIOD, 0x34},
    {'/', '?', VK_OEM_2, 0x35},      {' ', ' ', VK_SPACE, 0x39},
};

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

char CharacterForKey(DWORD virtualKey, bool shift) {
  for (const Key &key : kKeys) {
    if (key.virtualKey != virtualKey) continue;
    // Tab and Enter type the same with shift held.
    return shift && key.shifted != '\0' ? key.shifted : key.plain;
  }
  return '\0';
}

BYTE ScanCodeForKey(DWORD virtualKey) {
  switch (virtualKey) {
    case VK_LSHIFT:
    case VK_SHIFT:
      return 0x2A;
    case VK_RSHIFT:
      return 0x36;
    default:
      break;
  }
  for (const Key &key : kKeys) {
    if (key.virtualKey == virtualKey) return key.scanCode;
  }
  return 0;
}

}  // namespace winsim
