// The simulated HID bus: the device interfaces plugged into the machine, in
// the order they were plugged, each with its attributes, its feature-report
// length, the file that stands for its device path (hid/device_files.h), the
// answers it will give and the reports it was sent. It behaves as winsim's
// bus does (winsim/src/hid/device_world.h); one lock guards it, and the
// functions below take it.
#pragma once

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "hid/device_files.h"
#include "hid/keyboard_model.h"

namespace torva::wine {

using winsim::hid::KeyboardModel;
using winsim::hid::Report;

struct DeviceDescription {
  USHORT vendorId = 0;
  USHORT productId = 0;
  USHORT featureReportLength = 0;  // report-ID byte included; 0: no feature report
  std::string givenPath;           // empty: the bus makes one up
  bool keyboard = false;           // answers commands through a KeyboardModel
};

// One device interface, plugged now or earlier. The const members never
// change; the others are guarded by the bus lock.
struct SimulatedDevice {
  SimulatedDevice(int deviceId, const DeviceDescription &description, std::string devicePath, FileIdentity identity);

  const int id;
  const USHORT vendorId;
  const USHORT productId;
  const USHORT featureReportLength;
  const std::string path;
  const FileIdentity file;

  bool plugged = true;
  std::deque<Report> answers;               // what the next HidD_GetFeature calls return; empty: a failure
  std::vector<BYTE> sent;                   // every report HidD_SetFeature delivered
  std::unique_ptr<KeyboardModel> keyboard;  // null for a device without a command model
};

// Plugs the device in at the end of the enumeration order and returns it,
// or null when its path is taken by a present interface or its file cannot
// be made.
std::shared_ptr<SimulatedDevice> PlugDevice(const DeviceDescription &description);

// Unplugs a present device (deleting its file) and returns it; null for an
// unknown or unplugged id.
std::shared_ptr<SimulatedDevice> UnplugDevice(int id);

// Unplugs and forgets every device, without a broadcast.
void ResetBus();

// The paths of the present interfaces, in enumeration order.
std::vector<std::string> PresentInterfacePaths();

// The device whose file is open behind `handle` (the newest of that file
// identity, so a file index that the file system gave again names the new
// device), or null with the last error set: ERROR_INVALID_HANDLE for a
// handle that is no simulated device's file, ERROR_DEVICE_NOT_CONNECTED for
// one whose device was unplugged (or forgotten at a reset).
std::shared_ptr<SimulatedDevice> ConnectedDevice(HANDLE handle);

// The feature-report traffic of HidD_GetFeature and HidD_SetFeature: each
// returns ERROR_SUCCESS or the error code of the failed call.
DWORD GetFeatureReport(SimulatedDevice &device, BYTE *report, ULONG length);
DWORD SetFeatureReport(SimulatedDevice &device, const BYTE *report, ULONG length);

// The control API's view of the bus, by device id (devices since the last reset).
bool PushFeatureAnswer(int id, const BYTE *report, unsigned length);
bool PushFeatureFailure(int id);
int CopySentReports(int id, BYTE *buffer, unsigned capacity);
bool TeachKeyboard(int id, const BYTE *command, unsigned commandLength, const BYTE *reply, unsigned replyLength);

}  // namespace torva::wine
