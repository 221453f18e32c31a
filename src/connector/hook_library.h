// Binding of the keyboard-hook library: loading it by name and resolving its
// eight entry points into the session's HookTable.
//
// The library is looked for under "TorvaKeyHook.dll", then "CardWedgeHook.dll",
// each first in the directory that holds the connector itself, then in the
// system directory that GetSystemDirectory names. The current directory and
// PATH are never searched, so a library of either name planted there cannot
// run inside the host.
#pragma once

#include "connector/hook_table.h"

namespace torva {

// Loads `fileName` from the connector's own directory, else from the system
// directory, each by its full path; null when neither holds it.
HMODULE LoadFromTrustedPlaces(const char *fileName);

enum class HookBinding { Bound, Missing, Incomplete };

// Loads the first library found and resolves its entry points into `table`
// (which must be empty). Missing when no library was found, Incomplete when a
// required entry point ("setupHook", "uninstallHook", "Delete", "clearData")
// is missing; in the latter case the library is released when
// `releaseOnFailure`, else it stays loaded in `table` with the entry points
// found so far.
HookBinding LoadHookLibrary(HookTable &table, bool releaseOnFailure);

// Frees the library held by `table`, if any, and empties the table. Tells
// the library first that the session ends (its optional "endSession"), so
// that a card swiped in this session never reaches the next; never calls
// uninstallHook.
void ReleaseHookLibrary(HookTable &table);

// Session-level binding: loads into the session's table (releasing a library
// the session still held first) and reports as LoadHookLibrary does.
HookBinding BindHookLibrary(bool releaseOnFailure);

// Tells the session's library, once the session is whole (at Open and when
// the keyboard is back), that the session begins (its optional
// "beginSession"), so that a card swiped before the first Read is caught
// too, never typed into the focused application. Its result is not used: a
// library that could not begin capturing tries again at the first setupHook,
// whose failure the Read reports.
void BeginHookSession();

// Session-level unbinding: waits until no call uses the hooks, then empties
// the session's table and frees the library.
void UnbindHookLibrary();

}  // namespace torva
