// The device monitor: a thread with a hidden window that hears HID interface
// arrivals and removals and power suspend and resume, writes a debugger line
// for each, and tells one listener.
//
// StartMonitor starts the thread and returns once it listens (or has given
// up), waiting at most 2 s; the thread creates a hidden "STATIC" window
// titled "Device_Monitor", replaces its procedure, registers it for HID
// device-interface notifications and runs a message loop (sleeping 5 ms
// after each posted message) until StopMonitor. A window that cannot be
// created or whose procedure cannot be replaced ends the thread after the
// message box "Fail to SetWindow Proc." ("ERROR Hardware Detect"); a failed
// registration ends it silently. A thread that comes to listen only after
// StartMonitor stopped waiting has the listener check its device at once
// (as on a removal), since a removal before then was never heard.
//
// StopMonitor takes at least 1310 ms (1000 ms, the window's WM_DESTROY,
// 100 ms, a wait of up to 200 ms for the thread, 210 ms). Choices:
// - A thread that has not ended within the 200 ms is never terminated
//   (which would leak its registration and its module reference, and could
//   leave a lock held): it is waited for, and asked again to quit every
//   10 ms. A thread still creating its window ends as soon as it has one,
//   one inside a listener call (a search, the host's attach callback) once
//   that call returns.
// - Each start keeps its own window and stop request, so a thread of an
//   earlier start that is still ending never touches the next one's.
// - StopMonitor called on the monitor thread itself (the host closing the
//   session from its attach callback) does not wait for itself: it asks the
//   loop to end, and the thread ends, closing its own handle, once the
//   callback has returned. A monitor started meanwhile (an Open from the
//   same callback) is a new one; the old thread touches nothing of it.
// - The thread holds its own reference on the connector's module until it
//   ends, so that unloading the connector right after Close never runs
//   unloaded code.
#pragma once

#include "monitor/device_change_listener.h"

namespace torva {

void SetListener(DeviceChangeListener *listener);
DeviceChangeListener *CurrentListener();
void StartMonitor();
void StopMonitor();

// True on the monitor thread (inside a listener call, for instance).
bool OnMonitorThread();

}  // namespace torva
