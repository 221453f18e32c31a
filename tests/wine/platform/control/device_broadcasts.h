// What plugging and unplugging a HID interface sends, and any other device
// event a test asks for, in winsim's order (winsim/src/user/
// device_broadcasts.cpp): an arrival sends DBT_DEVNODES_CHANGED first and
// then DBT_DEVICEARRIVAL, a removal DBT_DEVICEREMOVECOMPLETE first and then
// DBT_DEVNODES_CHANGED. Sent to this process's top-level windows
// (control/window_broadcast.h).
#pragma once

#include <string>

namespace torva::wine {

void BroadcastArrival(const std::string &devicePath);
void BroadcastRemoval(const std::string &devicePath);

// winsim_device_event's broadcast; false for a device type it does not send.
bool BroadcastDeviceEvent(unsigned eventCode, unsigned deviceType);

}  // namespace torva::wine
