#include "connector/passthrough.h"

#include "connector/process_objects.h"
#include "connector/session_state.h"

namespace torva {
namespace {

// Why a pass-through call could not reach the hook library: none bound, or
// the bound one lacks the entry point.
CallResult Unreachable(const HookTable &hooks) {
  return Failed(0, hooks.module == nullptr ? TORVA_ERROR_NOT_OPEN : TORVA_ERROR_HOOK_ENTRY_MISSING);
}

template <class Entry, class... Arguments>
CallResult CallIfPresent(Entry HookTable::*entry, Arguments... arguments) {
  HookUse use;
  use.Begin();
  const Entry function = use.Hooks().*entry;
  if (function == nullptr) return Unreachable(use.Hooks());
  return Succeeded(function(arguments...));
}

}  // namespace

CallResult PassKBFormatType(int32_t format) { return CallIfPresent(&HookTable::kbFormatType, format); }

CallResult PassEncryptType(int32_t type) { return CallIfPresent(&HookTable::encryptType, type); }

CallResult PassResetCapsLockFlag() { return CallIfPresent(&HookTable::resetCapsLockFlag); }

CallResult PassKBAttachDevice(int32_t device) {
  HookUse use;
  use.Begin();
  const HookTable &hooks = use.Hooks();
  if (hooks.kbAttachDevice == nullptr) return Unreachable(hooks);
  // setupHook and uninstallHook are bound whenever an optional entry is.
  const bool installed = hooks.setupHook(&SharedQueue()) != 0;
  if (installed) hooks.kbAttachDevice(device);
  const int removed = hooks.uninstallHook();
  return installed ? Succeeded(removed) : Failed(removed, TORVA_ERROR_HOOK_NOT_INSTALLED);
}

}  // namespace torva
