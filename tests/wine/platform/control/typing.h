// What winsim_reset needs of the typing on Windows.
#pragma once

namespace torva::wine {

// Turns Caps Lock off if it is on, with a press of the key through the
// system's input stream: the state is the desktop's, shared by every program
// of the prefix, and outlives a test that turned it on.
void TurnCapsLockOff();

}  // namespace torva::wine
