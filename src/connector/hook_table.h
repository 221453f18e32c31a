// The resolved entry points of the keyboard-hook library. All are plain C
// functions with the caller-cleans-stack convention and 32-bit results.
#pragma once

#include "platform/win32.h"

namespace torva {

using SetupHookFunction = int(__cdecl *)(void *queue);
using NoArgumentHookFunction = int(__cdecl *)();
using IntegerHookFunction = int(__cdecl *)(int value);

struct HookTable {
  HMODULE module = nullptr;
  // required
  SetupHookFunction setupHook = nullptr;
  NoArgumentHookFunction uninstallHook = nullptr;
  NoArgumentHookFunction deleteHook = nullptr;  // "Delete": looked up, never called
  NoArgumentHookFunction clearData = nullptr;
  // optional
  IntegerHookFunction kbFormatType = nullptr;
  IntegerHookFunction kbAttachDevice = nullptr;
  NoArgumentHookFunction resetCapsLockFlag = nullptr;
  IntegerHookFunction encryptType = nullptr;
  // optional, beyond the eight: told that the session begins, as soon as
  // the library is bound, so that it catches swipes before the first Read;
  // and that it ends, as the library is freed, so that it keeps nothing of it
  NoArgumentHookFunction beginSession = nullptr;
  NoArgumentHookFunction endSession = nullptr;
};

}  // namespace torva
