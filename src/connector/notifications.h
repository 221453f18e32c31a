// Register and the notification trampoline: how the host hears that the
// keyboard was lost (state 0) and is back (state 1).
#pragma once

#include "torva/connector.h"

namespace torva {

// Installs the trampoline and stores the host's callback (null allowed).
// Always 1.
unsigned char RegisterCallback(TorvaAttachCallback callback);

// Called by the device object on the monitor thread: kind 0 after it closed a
// lost keyboard, kind 1 after it reopened it. Tears down or rebuilds the hook
// binding and the interrupt event and tells the host.
int NotificationTrampoline(int kind, int arg);

}  // namespace torva
