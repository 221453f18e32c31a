// hid.dll's side of the device core: the failure switches of the simulated
// calls, for the bus's exports (simulated_bus.h). The bus itself is
// winsim::core::Bus() (winsim/core/platform.h).
#pragma once

#include "winsim/core/fault_switches.h"

namespace torva::wine {

winsim::core::FaultSwitches &Faults();

}  // namespace torva::wine
