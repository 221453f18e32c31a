// The settle delay after a write: a busy wait on the high-resolution
// performance counter. The thread spins without sleeping or yielding, so the
// keyboard gets the full delay however coarse the system's timer is.
#pragma once

#include "platform/win32.h"

namespace torva {

// Returns once `milliseconds` have passed on the performance counter; a
// delay of 0 returns after one reading.
void WaitSettleDelay(DWORD milliseconds);

}  // namespace torva
