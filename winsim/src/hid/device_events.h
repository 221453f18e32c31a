// Arrival and removal of HID device interfaces, for the parts of winsim that
// tell windows about them (WM_DEVICECHANGE broadcasts). A subscriber registers
// once, typically from a static registrar:
//   static const bool subscribed = winsim::hid::AddDeviceEventObserver(&Broadcast);
#pragma once

namespace winsim::hid {

enum class DeviceEvent {
  Arrival,         // DBT_DEVICEARRIVAL
  RemoveComplete,  // DBT_DEVICEREMOVECOMPLETE
};

// Called on the thread that plugged or unplugged the device, after the device
// list has changed and outside every lock of the HID area, so an observer may
// call any platform function (including the HID and SetupAPI calls) and may
// block until the windows have handled the message. `devicePath` is the
// interface's path, valid for the duration of the call.
using DeviceEventObserver = void (*)(DeviceEvent event, const char *devicePath);

// Adds an observer; every event goes to every observer, in the order they
// were added. Returns true.
bool AddDeviceEventObserver(DeviceEventObserver observer);

// Tells every observer. Call it outside the HID locks.
void NotifyDeviceEvent(DeviceEvent event, const char *devicePath);

}  // namespace winsim::hid
