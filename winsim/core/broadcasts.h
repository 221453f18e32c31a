// The broadcasts the system sends when HID interfaces come and go, when any
// other device event happens, and when the machine sleeps and wakes. Each is
// a sent message: a call returns once every window that hears it has
// handled it. Which windows hear them is the platform's
// (SendToTopLevelWindows and SendToInterfaceListeners in platform.h).
#pragma once

#include <string>

namespace winsim::core {

// A plugged interface is told twice. Every top-level window, registered or
// not, hears DBT_DEVNODES_CHANGED (lParam 0): the device tree changed. The
// windows registered for the HID interface class hear DBT_DEVICEARRIVAL or
// DBT_DEVICEREMOVECOMPLETE with a DEV_BROADCAST_DEVICEINTERFACE_A naming the
// interface. Windows does not document the order of the two; the model
// follows the plug-and-play manager's own sequence: a device's node enters
// the tree before its interfaces are enabled and announced, and on removal
// its interfaces are disabled and announced before its node leaves the
// tree. So an arrival sends the tree change first, a removal last. A window
// must not rely on that order, nor on hearing one tree change per device:
// Windows sends them for every node of a device and coalesces some.
void BroadcastArrival(const std::string &devicePath);
void BroadcastRemoval(const std::string &devicePath);

// Any other device event, the way the system delivers it: an event below
// DBT_DEVICEARRIVAL without a record to every top-level window; a
// device-interface event (DBT_DEVTYP_DEVICEINTERFACE) naming a HID interface
// that is not on the bus to the HID class's listeners; an event of an OEM,
// volume, port or network device with its record to every top-level window.
// False for another device type.
bool BroadcastDeviceEvent(unsigned eventCode, unsigned deviceType);

// WM_POWERBROADCAST to every top-level window. A resume is two broadcasts,
// in the documented order: PBT_APMRESUMEAUTOMATIC, sent on every resume,
// then PBT_APMRESUMESUSPEND, sent when a user is there to resume for (the
// simulated machine resumes because a cashier woke it).
void BroadcastSuspend();
void BroadcastResume();
// Any single power event; false for PBT_POWERSETTINGCHANGE, whose record
// goes only to windows registered with RegisterPowerSettingNotification.
bool BroadcastPowerEvent(unsigned powerEvent);

}  // namespace winsim::core
