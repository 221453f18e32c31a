// winsim_live_handles, winsim_live_threads and winsim_loaded_modules on
// Windows, from the process's own figures. A process under Wine holds
// handles, threads and modules of the runtime's own that winsim does not
// have, so each count is the difference from a baseline taken at
// winsim_reset: tests compare two counts, never an absolute figure.
//
// - handles: the handle values of the process that GetHandleInformation
//   accepts, plus the preparsed data and device-information lists of the
//   simulated HID stack not yet released, which winsim counts as handles and
//   which are memory on Windows. (GetProcessHandleCount gives 0 under
//   Wine 8, and its system handle table, NtQuerySystemInformation with
//   SystemHandleInformation, crashes Wine 8's server when other processes
//   start or end threads meanwhile.) Handles the system and the runtime
//   take once and keep count where they are first taken: the C++ runtime
//   that each of our DLLs links statically (winpthreads) keeps one handle
//   to each thread that called into it, for that thread's life, and one
//   event for each mutex that ever saw contention, for the mutex's life.
// - threads: the process's threads in a thread snapshot (Toolhelp32),
//   Wine's own among them.
// - modules: module references, as winsim counts them: the sum of the
//   loader's reference counts of the modules loaded at run time (those
//   loaded with the program have no count). A module's own imports take
//   references of their own when they are loaded at run time with it.
#pragma once

namespace torva::wine {

// Takes the current figures as the new zero.
void TakeCountBaselines();

}  // namespace torva::wine
