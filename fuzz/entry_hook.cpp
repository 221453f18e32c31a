// See entry_hook.h. Every call comes from the fuzzer's own thread (the
// connector's Read), so the bound script needs no lock.
#include "entry_hook.h"

#define ENTRY_HOOK_EXPORT extern "C" __attribute__((visibility("default")))

namespace {
const torva::fuzz::EntryHookScript *boundScript = nullptr;
}  // namespace

ENTRY_HOOK_EXPORT void entry_hook_bind(const torva::fuzz::EntryHookScript *script) { boundScript = script; }

ENTRY_HOOK_EXPORT int setupHook(void *queue) {
  return boundScript != nullptr ? boundScript->setupHook(queue, boundScript->context) : 0;
}
ENTRY_HOOK_EXPORT int uninstallHook() {
  return boundScript != nullptr ? boundScript->uninstallHook(boundScript->context) : 1;
}
ENTRY_HOOK_EXPORT int Delete() { return 1; }
ENTRY_HOOK_EXPORT int clearData() { return 1; }
