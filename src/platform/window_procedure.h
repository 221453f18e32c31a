// Replacing a window's procedure. 32-bit Windows, the product, takes it
// through SetWindowLongA; where a procedure's address is wider than a LONG
// (64-bit Windows, 64-bit Linux under the simulated platform) only the
// pointer-sized form can carry it.
#pragma once

#include "platform/win32.h"

namespace torva {

// True when the procedure was replaced (the previous one was not null).
inline bool ReplaceWindowProcedure(HWND window, WNDPROC procedure) {
#if defined(_WIN32) && !defined(_WIN64)
  return SetWindowLongA(window, GWL_WNDPROC, reinterpret_cast<LONG>(procedure)) != 0;
#else
  return SetWindowLongPtrA(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(procedure)) != 0;
#endif
}

}  // namespace torva
