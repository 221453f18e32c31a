// The time stamps that typed key events carry. Windows stamps input with
// its tick count, which steps by the system tick: 15.625 ms on a default
// machine, 1 ms while a program has asked for a finer timer. The typing of
// the control API (winsim_type_keys, winsim_key_event) stamps its events as
// a tick of the granularity set with winsim_set_tick_granularity would, on
// winsim and on the Windows test platform alike.
#pragma once

#include "winsim/windows.h"

namespace winsim::core {

constexpr unsigned kDefaultTickGranularityUs = 1000;

// `now`, a tick count in milliseconds, as the tick of the granularity set
// had counted it: the last step at or before it.
DWORD TypedKeyStamp(DWORD now);

// Back to kDefaultTickGranularityUs (at the machine's reset).
void ResetTickGranularity();

}  // namespace winsim::core
