// The simulated HID bus: the device interfaces plugged into the machine, in
// the order they were plugged, each with its attributes, its feature-report
// length, its device path, the answers it will give and the reports it was
// sent. One lock guards the whole bus; the functions below take it.
#pragma once

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "hid/keyboard_model.h"
#include "winsim/windows.h"

namespace winsim::hid {

// What a device interface is when it is plugged.
struct DeviceDescription {
  USHORT vendorId = 0;
  USHORT productId = 0;
  USHORT featureReportLength = 0;  // report-ID byte included; 0: no feature report
  std::string path;                // empty: the bus names it
  bool keyboard = false;           // answers commands through a KeyboardModel
};

// One device interface, plugged now or earlier (until the machine is reset).
// The const members never change; the others are guarded by the bus lock.
struct SimulatedDevice {
  SimulatedDevice(int deviceId, const DeviceDescription &description, std::string devicePath);

  const int id;
  const USHORT vendorId;
  const USHORT productId;
  const USHORT featureReportLength;
  const std::string path;

  bool plugged = true;
  std::deque<Report> answers;               // what the next HidD_GetFeature calls return; empty: a failure
  std::vector<BYTE> sent;                   // every report HidD_SetFeature delivered
  std::vector<BYTE> dropped;                // every answer report dropped before a fetch returned it
  std::unique_ptr<KeyboardModel> keyboard;  // null for a device without a command model
};

// Plugs the device in at the end of the enumeration order and tells the
// device-event observers. Returns its id (> 0), or 0 when `path` is already
// taken by a present interface.
int PlugDevice(const DeviceDescription &description);

// Unplugs a present device and tells the observers. False for an unknown or
// already unplugged id.
bool UnplugDevice(int id);

// Unplugs everything without telling anyone (a fresh machine).
void ResetBus();

// The paths of the present interfaces, in enumeration order.
std::vector<std::string> PresentInterfacePaths();

// The present interface with this path (compared without regard to case), or null.
std::shared_ptr<SimulatedDevice> FindPresentDevice(const char *path);

bool IsPlugged(const SimulatedDevice &device);

// The feature-report traffic of HidD_GetFeature and HidD_SetFeature: each
// returns ERROR_SUCCESS or the error code of the failed call.
DWORD GetFeatureReport(SimulatedDevice &device, BYTE *report, ULONG length);
DWORD SetFeatureReport(SimulatedDevice &device, const BYTE *report, ULONG length);

// The control API's view of the bus, by device id.
bool PushFeatureAnswer(int id, const BYTE *report, unsigned length);
// Queues a failure of HidD_GetFeature behind the device's answers.
bool PushFeatureFailure(int id);
int CopySentReports(int id, BYTE *buffer, unsigned capacity);
int CopyDroppedReports(int id, BYTE *buffer, unsigned capacity);
bool TeachKeyboard(int id, const BYTE *command, unsigned commandLength, const BYTE *reply, unsigned replyLength);

}  // namespace winsim::hid
