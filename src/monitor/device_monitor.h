// The device monitor: a thread with a hidden window that hears HID arrivals
// and removals and power suspend and resume, and tells one listener.
//
// The window and its thread come with the connection supervision; until then
// the monitor records its listener and starts nothing, so Open and Close run
// their whole sequence without hearing device changes.
#pragma once

#include "monitor/device_change_listener.h"

namespace torva {

void SetListener(DeviceChangeListener *listener);
DeviceChangeListener *CurrentListener();
void StartMonitor();
void StopMonitor();

}  // namespace torva
