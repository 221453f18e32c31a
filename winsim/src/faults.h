// Failure injection: winsim_fail arms a count of failures for a named
// platform function; the function asks ShouldFail at its start and, when it
// answers true, fails exactly as the real call does.
#pragma once

namespace winsim {

// True when the named function is one whose failure can be injected.
bool IsInjectableFunction(const char *function);

// Arms `count` failures for the function (0 clears). False for unknown names.
bool ArmFailures(const char *function, int count);

// Consumes one armed failure of the function; true when the call must fail.
bool ShouldFail(const char *function);

// Clears every armed failure.
void ClearFailures();

}  // namespace winsim
