// How a card reader types the characters of a swipe on the US layout: the
// key and whether Shift goes around it, for tests that build key events
// themselves (with time stamps of their choosing).
#pragma once

#include "platform/win32.h"

namespace torva::test {

struct ReaderStroke {
  DWORD virtualKey = 0;  // 0: a character no reader types here
  bool shift = false;
};

inline ReaderStroke ReaderStrokeFor(char character) {
  if (character >= 'a' && character <= 'z') return {static_cast<DWORD>(character - 'a' + 'A'), false};
  if (character >= 'A' && character <= 'Z') return {static_cast<DWORD>(character), true};
  if (character >= '0' && character <= '9') return {static_cast<DWORD>(character), false};
  switch (character) {
    case '%':
      return {'5', true};
    case '^':
      return {'6', true};
    case '#':
      return {'3', true};
    case '@':
      return {'2', true};
    case ';':
      return {VK_OEM_1, false};
    case '=':
      return {VK_OEM_PLUS, false};
    case '?':
      return {VK_OEM_2, true};
    case '/':
      return {VK_OEM_2, false};
    case ' ':
      return {VK_SPACE, false};
    case '\n':
    case '\r':
      return {VK_RETURN, false};
    case '\t':
      return {VK_TAB, false};
    default:
      return {};
  }
}

}  // namespace torva::test
