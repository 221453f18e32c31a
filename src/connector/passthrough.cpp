#include "connector/passthrough.h"

#include "connector/process_objects.h"
#include "connector/session_state.h"

namespace torva {
namespace {

template <class Entry, class... Arguments>
int CallIfPresent(Entry HookTable::*entry, Arguments... arguments) {
  HookUse use;
  use.Begin();
  const Entry function = use.Hooks().*entry;
  return function != nullptr ? function(arguments...) : 0;
}

}  // namespace

int PassKBFormatType(int32_t format) { return CallIfPresent(&HookTable::kbFormatType, format); }

int PassEncryptType(int32_t type) { return CallIfPresent(&HookTable::encryptType, type); }

int PassResetCapsLockFlag() { return CallIfPresent(&HookTable::resetCapsLockFlag); }

int PassKBAttachDevice(int32_t device) {
  HookUse use;
  use.Begin();
  const HookTable &hooks = use.Hooks();
  if (hooks.kbAttachDevice == nullptr) return 0;
  // setupHook and uninstallHook are bound whenever an optional entry is.
  if (hooks.setupHook(&SharedQueue()) != 0) hooks.kbAttachDevice(device);
  return hooks.uninstallHook();
}

}  // namespace torva
