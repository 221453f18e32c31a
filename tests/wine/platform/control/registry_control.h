// winsim_registry_set and winsim_registry_delete on Windows: they write
// HKEY_LOCAL_MACHINE of the real registry (Wine's, in the test prefix). The
// registry outlives the process and is shared by the programs of the prefix,
// so winsim_reset cannot empty it: it deletes the values this process set
// since the last reset, which is what a test leaves behind.
#pragma once

namespace torva::wine {

// Deletes every value winsim_registry_set stored since the last call.
void DeleteRegistryWrites();

}  // namespace torva::wine
