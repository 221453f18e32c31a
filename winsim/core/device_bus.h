// The simulated HID bus: the device interfaces plugged into the machine, in
// the order they were plugged, each with its attributes, its feature-report
// length, its device path, the answers it will give and the reports it was
// sent. One lock guards the whole bus; every member function takes it.
//
// Each platform keeps one bus and gives it the InterfaceSites that make a
// plugged interface reachable there: winsim lists the system's own path,
// the Windows test platform a file that stands for the interface.
#pragma once

#include <deque>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/locks.h"
#include "winsim/core/keyboard_model.h"
#include "winsim/core/world_control.h"

namespace winsim::core {

// One device interface, plugged now or earlier (until the bus is reset).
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

// Where a platform makes its plugged interfaces reachable. Called under the
// bus lock.
class InterfaceSites {
 public:
  // The path under which the interface is listed and opened, given the path
  // the system would give it (MakeDevicePath's form, or one a test gave).
  virtual std::string SitePath(const std::string &systemPath) = 0;
  // Makes what stands for a newly plugged device; false when it cannot be
  // made, and the plug fails.
  virtual bool Attach(const std::shared_ptr<SimulatedDevice> &device) = 0;
  // Removes it, at an unplug or a reset.
  virtual void Detach(const SimulatedDevice &device) = 0;

 protected:
  ~InterfaceSites() = default;
};

class DeviceBus final : public BusControl {
 public:
  explicit DeviceBus(InterfaceSites &sites) : sites_(sites) {}
  DeviceBus(const DeviceBus &) = delete;
  DeviceBus &operator=(const DeviceBus &) = delete;

  // Plugs the device in at the end of the enumeration order and returns it,
  // or null when its path is taken by a present interface or its site
  // cannot be made.
  std::shared_ptr<SimulatedDevice> PlugDevice(const DeviceDescription &description);
  // Unplugs a present device and returns it; null for an unknown or
  // unplugged id.
  std::shared_ptr<SimulatedDevice> UnplugDevice(int id);
  // Unplugs and forgets every device, without telling anyone (a fresh machine).
  void Reset();

  // The paths of the present interfaces, in enumeration order.
  std::vector<std::string> PresentInterfacePaths();
  // The present interface with this path (compared without regard to case), or null.
  std::shared_ptr<SimulatedDevice> FindPresentDevice(const std::string &path);
  bool IsPlugged(const SimulatedDevice &device);

  // The feature-report traffic of HidD_GetFeature and HidD_SetFeature: each
  // returns ERROR_SUCCESS or the error code of the failed call.
  DWORD GetFeatureReport(SimulatedDevice &device, BYTE *report, ULONG length);
  DWORD SetFeatureReport(SimulatedDevice &device, const BYTE *report, ULONG length);

  // BusControl: the control API's view, by device id.
  int Plug(const DeviceDescription &description, std::string *path) override;
  bool Unplug(int id, std::string *path) override;
  bool PushFeatureAnswer(int id, const BYTE *report, unsigned length) override;
  bool PushFeatureFailure(int id) override;
  int CopySentReports(int id, BYTE *buffer, unsigned capacity) override;
  int CopyDroppedReports(int id, BYTE *buffer, unsigned capacity) override;
  bool TeachKeyboard(int id, const BYTE *command, unsigned commandLength, const BYTE *reply,
                     unsigned replyLength) override;

 private:
  std::shared_ptr<SimulatedDevice> Known(int id);
  void Remove(const std::shared_ptr<SimulatedDevice> &device);
  int CopyRecord(int id, std::vector<BYTE> SimulatedDevice::*record, BYTE *buffer, unsigned capacity);

  InterfaceSites &sites_;
  torva::Mutex lock_;
  int nextId_ = 1;                                         // ids are never reused, not even across resets
  std::vector<std::shared_ptr<SimulatedDevice>> present_;  // enumeration order
  std::unordered_map<std::string, std::shared_ptr<SimulatedDevice>> byPath_;  // PathKey -> present device
  std::map<int, std::shared_ptr<SimulatedDevice>> known_;                     // every device since the reset
};

}  // namespace winsim::core
