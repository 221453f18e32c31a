// The hook library of the read_entry fuzzer: the four required entry points
// of a hook library, each handing over to the fuzzer, which builds the
// queue's entries from its input as a hook library, right or faulty, would.
// The fuzzer binds its script once the connector has loaded the library.
#pragma once

namespace torva::fuzz {

struct EntryHookScript {
  // setupHook's work on the queue it was given, and its result.
  int (*setupHook)(void *queue, void *context);
  // uninstallHook's result.
  int (*uninstallHook)(void *context);
  void *context;
};

// The library's extra export "entry_hook_bind": the script to follow from
// now on (null: setupHook fails, uninstallHook succeeds).
using BindEntryHookFunction = void (*)(const EntryHookScript *script);

}  // namespace torva::fuzz
