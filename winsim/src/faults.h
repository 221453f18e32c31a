// Failure and delay injection: winsim_fail arms a count of failures for a
// named platform function, winsim_delay a count of delays; the function asks
// ShouldFail at its start, which first waits out an armed delay and, when it
// answers true, the function fails exactly as the real call does.
#pragma once

namespace winsim {

// True when the named function is one whose failure can be injected.
bool IsInjectableFunction(const char *function);

// Arms `count` failures for the function (0 clears). False for unknown names.
bool ArmFailures(const char *function, int count);

// Arms `count` delays of `milliseconds` for the function (a count of 0
// clears). False for unknown names.
bool ArmDelays(const char *function, int count, unsigned milliseconds);

// Waits out one armed delay of the function, then consumes one armed
// failure; true when the call must fail.
bool ShouldFail(const char *function);

// Clears every armed failure and delay.
void ClearFailures();

}  // namespace winsim
