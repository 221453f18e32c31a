// The broadcasts that the system sends to windows when devices come and go
// and when the machine sleeps and wakes, as sent messages to the top-level
// windows of this process.
//
// Differences from Windows, and why:
// - Only this process's windows hear them. Windows sends them to every
//   process; here test programs run side by side in one Wine prefix, and
//   one program's simulated keyboard is not another's.
// - The device-interface broadcasts (DBT_DEVICEARRIVAL and
//   DBT_DEVICEREMOVECOMPLETE with a DEV_BROADCAST_DEVICEINTERFACE_A) go to
//   every top-level window of the process, not only to the windows that
//   RegisterDeviceNotificationA registered for the HID class: Wine keeps
//   those registrations in its plug-and-play service, out of a test's
//   sight. A window that did not register (or whose registration failed)
//   hears them too.
// Like winsim, each call returns once every window handled the message on
// its own thread (SendMessageA, however long the window takes).
#pragma once

#include "platform/win32.h"

namespace torva::wine {

// Sends the message to each top-level window of this process, in the
// system's enumeration order (topmost first), one after the other.
void SendToProcessWindows(UINT message, WPARAM wParam, LPARAM lParam);

}  // namespace torva::wine
