// Failure and delay injection for the simulated HID and SetupAPI calls, as
// winsim_fail and winsim_delay arm them: each simulated call asks ShouldFail
// at its start, which first waits out an armed delay and, when it answers
// true, the call fails as the real one does. Only the calls this platform
// simulates can be armed; the system's own (CreateFileA, CreateEventA...)
// cannot.
#pragma once

namespace torva::wine {

// Arms `count` failures (or delays of `milliseconds`) for the function; a
// count of 0 clears. False for a function this platform does not simulate.
bool ArmFailures(const char *function, int count);
bool ArmDelays(const char *function, int count, unsigned milliseconds);

// Waits out one armed delay of the function, then takes one armed failure;
// true when the call must fail.
bool ShouldFail(const char *function);

void ClearFailures();

}  // namespace torva::wine
