// The application that has the keyboard focus, as far as the tests need it:
// it receives every key event that no hook swallowed and keeps the text those
// keys type (US layout, its own view of the shift keys, letters in the other
// case while Caps Lock is on, Enter as '\n'). The capture is machine state:
// winsim_reset empties it.
#pragma once

#include "winsim/windows.h"

namespace winsim {

// A key event that reached the focused application.
void FocusedApplicationReceives(DWORD virtualKey, bool keyUp);

}  // namespace winsim
