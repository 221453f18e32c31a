// MessageBoxA: there is no one to click, so the message goes to stderr as
// "caption: text" and the box answers OK.
#include <cstdio>

#include "winsim/windows.h"

extern "C" int WINAPI MessageBoxA(HWND, LPCSTR text, LPCSTR caption, UINT) {
  // Windows titles a box without caption "Error".
  std::fprintf(stderr, "%s: %s\n", caption != nullptr ? caption : "Error", text != nullptr ? text : "");
  return IDOK;
}
