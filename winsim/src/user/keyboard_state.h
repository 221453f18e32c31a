// The system's key state, as GetKeyState reports it: which keys are down and
// whether Caps Lock is on. It follows the key events that pass the low-level
// hooks (a swallowed event changes nothing, and a hook procedure still sees
// the state from before its event); a Caps Lock key-down toggles Caps Lock
// when the key was up. Windows keeps this state per thread, synchronised as
// each thread reads its key messages; winsim keeps one for the whole machine,
// which is what a thread that has read all its input sees. Only Caps Lock has
// a toggle state here. winsim_reset releases every key and turns Caps Lock
// off.
#pragma once

#include "winsim/windows.h"

namespace winsim {

// A key event that passed the hooks.
void KeyStateFollows(DWORD virtualKey, bool keyUp);

bool CapsLockOn();

}  // namespace winsim
