// The messages the system sends to every top-level window on its own (power
// events, device-tree changes, port and volume arrivals). Each is a sent
// message: the call returns once every window's procedure has handled it, on
// the window's own thread, as SendMessageA does.
#pragma once

#include "winsim/windows.h"

namespace winsim {

// Sends the message to every window without a parent, in creation order.
void SendToTopLevelWindows(UINT message, WPARAM wParam, LPARAM lParam);

}  // namespace winsim
