#include "us_keyboard.h"

namespace torva::hook {
namespace {

struct SymbolKey {
  DWORD virtualKey;
  char plain;
  char shifted;
};

constexpr SymbolKey kSymbolKeys[] = {
    {VK_SPACE, ' ', ' '},     {VK_OEM_1, ';', ':'},      {VK_OEM_PLUS, '=', '+'}, {VK_OEM_COMMA, ',', '<'},
    {VK_OEM_MINUS, '-', '_'}, {VK_OEM_PERIOD, '.', '>'}, {VK_OEM_2, '/', '?'},    {VK_OEM_3, '`', '~'},
    {VK_OEM_4, '[', '{'},     {VK_OEM_5, '\\', '|'},     {VK_OEM_6, ']', '}'},    {VK_OEM_7, '\'', '"'},
};

// Shifted digits 0 to 9.
constexpr char kShiftedDigits[] = ")!@#$%^&*(";

}  // namespace

char UsCharacter(DWORD virtualKey, bool shift, bool capsLock) {
  if (virtualKey >= 'A' && virtualKey <= 'Z') {
    const char offset = static_cast<char>(virtualKey - 'A');
    return static_cast<char>((shift != capsLock ? 'A' : 'a') + offset);
  }
  if (virtualKey >= '0' && virtualKey <= '9') {
    const unsigned digit = virtualKey - '0';
    return shift ? kShiftedDigits[digit] : static_cast<char>('0' + digit);
  }
  if (virtualKey >= VK_NUMPAD0 && virtualKey <= VK_NUMPAD9) return static_cast<char>('0' + (virtualKey - VK_NUMPAD0));
  for (const SymbolKey &key : kSymbolKeys) {
    if (key.virtualKey == virtualKey) return shift ? key.shifted : key.plain;
  }
  return '\0';
}

bool IsShiftKey(DWORD virtualKey) {
  return virtualKey == VK_SHIFT || virtualKey == VK_LSHIFT || virtualKey == VK_RSHIFT;
}

bool IsRightShiftKey(DWORD virtualKey) { return virtualKey == VK_RSHIFT; }

bool IsTrackTerminator(DWORD virtualKey) { return virtualKey == VK_RETURN || virtualKey == VK_TAB; }

bool IsReaderKey(DWORD virtualKey) {
  return UsCharacter(virtualKey, false, false) != '\0' || IsShiftKey(virtualKey) || IsTrackTerminator(virtualKey);
}

}  // namespace torva::hook
