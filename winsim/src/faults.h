// Failure and delay injection: winsim_fail arms a count of failures for a
// named platform function, winsim_fail_nth one failure after a number of
// calls that still succeed, winsim_delay a count of delays; the function asks
// ShouldFail at its start, which counts the call, first waits out an armed
// delay and, when it answers true, the function fails exactly as the real
// call does.
#pragma once

namespace winsim {

// True when the named function is one whose failure can be injected.
bool IsInjectableFunction(const char *function);

// The name of the index-th function whose failure can be injected (from 0),
// or nullptr past the last.
const char *InjectableFunction(int index);

// Arms `count` failures for the function, starting with its next call (0
// clears). False for unknown names.
bool ArmFailures(const char *function, int count);

// Arms one failure of the function's `nth` call from now (1 is the next
// call; 0 or less clears), in place of what was armed for it. False for
// unknown names.
bool ArmNthFailure(const char *function, int nth);

// Arms `count` delays of `milliseconds` for the function (a count of 0
// clears). False for unknown names.
bool ArmDelays(const char *function, int count, unsigned milliseconds);

// Counts the call, waits out one armed delay of the function, then consumes
// one armed failure; true when the call must fail.
bool ShouldFail(const char *function);

// Clears every armed failure and delay and every call count.
void ClearFailures();

}  // namespace winsim
