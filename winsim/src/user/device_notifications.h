// Device-interface notifications: the windows that RegisterDeviceNotificationA
// registered hear of the interfaces of their class.
#pragma once

#include "winsim/windows.h"

namespace winsim {

// Sends WM_DEVICECHANGE with `event` and `broadcast` (a device-interface
// record) to every window registered for the record's interface class, each
// once, in registration order, and returns once each has handled it.
void SendToRegisteredWindows(WPARAM event, const DEV_BROADCAST_DEVICEINTERFACE_A &broadcast);

}  // namespace winsim
