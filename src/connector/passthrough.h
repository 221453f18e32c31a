// The keyboard-mode requests handed through to the hook library. Each returns
// 0 when the hook library is not bound or lacks the entry point, else the
// library's own result.
#pragma once

#include <cstdint>

#include "connector/call_result.h"

namespace torva {

CallResult PassKBFormatType(int32_t format);
CallResult PassEncryptType(int32_t type);
CallResult PassResetCapsLockFlag();
// Installs the hook around the library's KBAttachDevice and returns
// uninstallHook's result.
CallResult PassKBAttachDevice(int32_t device);

}  // namespace torva
