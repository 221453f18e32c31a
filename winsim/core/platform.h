// What each platform gives the device core: the functions below are
// declared here and defined by winsim (libwinsim.so) and by the Windows test
// platform (its hid.dll, setupapi.dll and control library, each for the
// calls it holds), so that the core's behaviour is one and the platforms
// differ only where they really do: where a device is reached, where the
// objects the calls give out are kept, which windows hear a broadcast, and
// how a typed key event enters the system's input stream.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "winsim/core/world_control.h"
#include "winsim/windows.h"

namespace winsim::core {

class DeviceBus;
struct SimulatedDevice;

// ---- the simulated calls (HidD, HidP, SetupDi) -----------------------------

// Asked at the start of each simulated call that can fail: waits out an
// armed delay, then true when the call must fail (FaultSwitches).
bool CallFails(const char *function);

// The HID calls' bus.
DeviceBus &Bus();

// The device behind an open handle, or null with the last error set:
// ERROR_INVALID_HANDLE for a handle that is no device's, and
// ERROR_DEVICE_NOT_CONNECTED for one whose device was unplugged.
std::shared_ptr<SimulatedDevice> ConnectedDevice(HANDLE handle);

// Preparsed data: a record of the collection's feature-report length, kept
// until released, so that a search that forgets to free it shows.
PHIDP_PREPARSED_DATA KeepPreparsedData(USHORT featureReportLength);
// False for a pointer that is no kept record.
bool ReleasePreparsedData(PHIDP_PREPARSED_DATA data);
bool PreparsedReportLength(PHIDP_PREPARSED_DATA data, USHORT *featureReportLength);

// A device-information list: the paths of the interfaces present when
// SetupDiGetClassDevsA made it, kept until SetupDiDestroyDeviceInfoList.
struct DeviceInfoList {
  std::vector<std::string> paths;
};
std::vector<std::string> PresentInterfacePaths();
HDEVINFO KeepDeviceInfoList(std::shared_ptr<const DeviceInfoList> list);
// Null for a handle that is no kept list.
std::shared_ptr<const DeviceInfoList> FindDeviceInfoList(HDEVINFO handle);
// False for a handle that is no kept list.
bool ReleaseDeviceInfoList(HDEVINFO handle);

// ---- the control API ------------------------------------------------------

// The bus and the fault switches as the control calls reach them; null when
// the platform has none in this process (the control calls then return 0).
BusControl *ControlledBus();
FaultControl *ControlledFaults();

// Sends a message to every top-level window that hears the system's
// broadcasts, one after the other, returning once each handled it.
void SendToTopLevelWindows(UINT message, WPARAM wParam, LPARAM lParam);
// Sends WM_DEVICECHANGE with `event` and a device-interface record to every
// window that hears of the record's interface class.
void SendToInterfaceListeners(WPARAM event, const DEV_BROADCAST_DEVICEINTERFACE_A &broadcast);

// ---- the typing of the control API (typist.cpp) ---------------------------

// Readies the application that typed keys reach, before the first key of a
// typing: where it can lose the foreground, brings it back.
void PrepareForTyping();
// Sends one key event into the system's input stream, stamped `time`, as
// an input run of its own, and returns once it was delivered to the
// low-level hooks (on winsim: or joined the run under way, input_stream.h);
// false when it could not be sent.
bool SendKeyEvent(BYTE virtualKey, bool keyUp, DWORD time);
// Caps Lock's toggle state, as GetKeyState(VK_CAPITAL) reports it.
bool SystemCapsLockOn();
// Sleeps for `milliseconds`, as Sleep does; false when the calling thread
// was terminated meanwhile, which ends the typing.
bool PauseTyping(DWORD milliseconds);

}  // namespace winsim::core
