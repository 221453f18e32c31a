// The device world as the control API (winsim/control.h) reaches it: the
// HID bus (plugging and unplugging interfaces, the feature-report script and
// record, the keyboard's taught replies, by device id) and the failure and
// delay switches of the simulated calls. On winsim they are the bus and the
// switches themselves; in the Windows test platform the control library
// reaches them in hid.dll through that DLL's exports.
#pragma once

#include <string>

#include "winsim/windows.h"

namespace winsim::core {

// What a device interface is when it is plugged.
struct DeviceDescription {
  USHORT vendorId = 0;
  USHORT productId = 0;
  USHORT featureReportLength = 0;  // report-ID byte included; 0: no feature report
  std::string path;                // empty: the bus names it
  bool keyboard = false;           // answers commands through a KeyboardModel
};

class BusControl {
 public:
  // Plugs the device in and puts the path it is listed under in `path`: its
  // id (> 0), or 0 when it cannot be plugged.
  virtual int Plug(const DeviceDescription &description, std::string *path) = 0;
  // Unplugs a present device and puts its path in `path`; false for an
  // unknown or unplugged id.
  virtual bool Unplug(int id, std::string *path) = 0;
  virtual bool PushFeatureAnswer(int id, const BYTE *report, unsigned length) = 0;
  // Queues a failure of HidD_GetFeature behind the device's answers.
  virtual bool PushFeatureFailure(int id) = 0;
  virtual int CopySentReports(int id, BYTE *buffer, unsigned capacity) = 0;
  virtual int CopyDroppedReports(int id, BYTE *buffer, unsigned capacity) = 0;
  virtual bool TeachKeyboard(int id, const BYTE *command, unsigned commandLength, const BYTE *reply,
                             unsigned replyLength) = 0;

 protected:
  ~BusControl() = default;
};

class FaultControl {
 public:
  // Arms `count` failures (or delays of `milliseconds`) of the named
  // function from its next call on; a count of 0 clears. False for a
  // function whose failure cannot be injected.
  virtual bool ArmFailures(const char *function, int count) = 0;
  virtual bool ArmDelays(const char *function, int count, unsigned milliseconds) = 0;
  // The named function's calls since the last reset, or -1 for a function
  // this platform does not count.
  virtual long CallCount(const char *function) = 0;

 protected:
  ~FaultControl() = default;
};

}  // namespace winsim::core
