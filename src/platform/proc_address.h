// Typed lookup of an exported function: GetProcAddress gives a generic
// function pointer; the cast goes through void(*)() so that no
// function-type-cast warning hides a real mismatch elsewhere.
#pragma once

#include "platform/win32.h"

namespace torva {

template <class Function>
Function LookupProc(HMODULE module, const char *name) {
  FARPROC address = GetProcAddress(module, name);
  return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(address));
}

}  // namespace torva
