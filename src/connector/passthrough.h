// The keyboard-mode requests handed through to the hook library. Each returns
// 0 when the hook library is not bound or lacks the entry point.
#pragma once

#include <cstdint>

namespace torva {

int PassKBFormatType(int32_t format);
int PassEncryptType(int32_t type);
int PassResetCapsLockFlag();
// Installs the hook around the library's KBAttachDevice and returns
// uninstallHook's result.
int PassKBAttachDevice(int32_t device);

}  // namespace torva
