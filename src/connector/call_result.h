// What a session operation hands back to its export: the result the host
// sees and the reason the export leaves in the calling thread's last error.
// The export sets the last error as its very last step, so no platform call
// made on the way out can overwrite the reason.
#pragma once

#include "platform/win32.h"
#include "torva/connector.h"

namespace torva {

struct CallResult {
  int value;
  DWORD lastError;
};

constexpr CallResult Succeeded(int value) { return {value, TORVA_ERROR_NONE}; }
constexpr CallResult Failed(int value, DWORD reason) { return {value, reason}; }

// The platform's reason for a call that just failed, or `fallback` when the
// platform left none.
inline DWORD PlatformReason(DWORD fallback) {
  const DWORD reason = GetLastError();
  return reason != ERROR_SUCCESS ? reason : fallback;
}

// The reasons are the platform's own error codes.
static_assert(TORVA_ERROR_NOT_OPEN == ERROR_INVALID_HANDLE, "reason codes");
static_assert(TORVA_ERROR_OUT_OF_MEMORY == ERROR_NOT_ENOUGH_MEMORY, "reason codes");
static_assert(TORVA_ERROR_BAD_ENTRY == ERROR_INVALID_DATA, "reason codes");
static_assert(TORVA_ERROR_NO_FEATURE_REPORTS == ERROR_NOT_SUPPORTED, "reason codes");
static_assert(TORVA_ERROR_INVALID_ARGUMENT == ERROR_INVALID_PARAMETER, "reason codes");
static_assert(TORVA_ERROR_BUFFER_TOO_SMALL == ERROR_INSUFFICIENT_BUFFER, "reason codes");
static_assert(TORVA_ERROR_MALFORMED_NAME == ERROR_INVALID_NAME, "reason codes");
static_assert(TORVA_ERROR_HOOK_LIBRARY_MISSING == ERROR_MOD_NOT_FOUND, "reason codes");
static_assert(TORVA_ERROR_HOOK_ENTRY_MISSING == ERROR_PROC_NOT_FOUND, "reason codes");
static_assert(TORVA_ERROR_BUSY == ERROR_BUSY, "reason codes");
static_assert(TORVA_ERROR_INTERRUPTED == ERROR_OPERATION_ABORTED, "reason codes");
static_assert(TORVA_ERROR_DEVICE_NOT_CONNECTED == ERROR_DEVICE_NOT_CONNECTED, "reason codes");
static_assert(TORVA_ERROR_ZERO_ID == ERROR_BAD_DEVICE, "reason codes");
static_assert(TORVA_ERROR_ALREADY_OPEN == ERROR_ALREADY_INITIALIZED, "reason codes");
static_assert(TORVA_ERROR_INTERNAL == ERROR_INTERNAL_ERROR, "reason codes");
static_assert(TORVA_ERROR_HOOK_NOT_REMOVED == ERROR_INVALID_HOOK_HANDLE, "reason codes");
static_assert(TORVA_ERROR_HOOK_NOT_INSTALLED == ERROR_HOOK_NOT_INSTALLED, "reason codes");
static_assert(TORVA_ERROR_TIMEOUT == ERROR_TIMEOUT, "reason codes");

}  // namespace torva
