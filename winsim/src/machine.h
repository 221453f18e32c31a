// The simulated machine's resettable parts. Each subsystem of winsim that
// holds machine state (devices, registry, debugger capture, failures)
// registers a reset routine; winsim_reset runs them all.
#pragma once

namespace winsim {

using ResetRoutine = void (*)();

// Registers a routine that winsim_reset calls. Meant for static registrars:
//   static const bool registered = RegisterReset(&ResetRegistry);
bool RegisterReset(ResetRoutine routine);

// Runs every registered routine.
void ResetMachine();

}  // namespace winsim
