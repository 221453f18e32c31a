// What hid.dll gives the device core (winsim/core/platform.h): the bus, whose
// interfaces are files of this process (hid/device_files.h), a handle mapped
// back to its device by its file's identity, and the failure switches of the
// simulated calls. The preparsed-data records are hid/preparsed_data.cpp's.
#include <algorithm>
#include <iterator>
#include <mutex>
#include <utility>
#include <vector>

#include "hid/device_files.h"
#include "hid/hid_platform.h"
#include "platform/locks.h"
#include "winsim/core/device_bus.h"
#include "winsim/core/fault_switches.h"
#include "winsim/core/platform.h"

namespace torva::wine {
namespace {

using winsim::core::SimulatedDevice;

void SystemSleep(unsigned milliseconds) { Sleep(milliseconds); }

// Each interface is a file in this process's device directory, named after
// the system's path; a handle names the newest device of its file's
// identity, so a file index that the file system gave again names the new
// device.
class DeviceFiles final : public winsim::core::InterfaceSites {
 public:
  std::string SitePath(const std::string &systemPath) override { return DevicePathFor(systemPath); }

  bool Attach(const std::shared_ptr<SimulatedDevice> &device) override {
    FileIdentity identity;
    if (!CreateDeviceFile(device->path, &identity)) return false;
    std::lock_guard<torva::Mutex> guard(lock_);
    // A handle the connector still holds may name a device forgotten at a
    // reset: every device plugged in this process is kept.
    everPlugged_.emplace_back(identity, device);
    return true;
  }

  void Detach(const SimulatedDevice &device) override { DeleteDeviceFile(device.path); }

  std::shared_ptr<SimulatedDevice> Newest(const FileIdentity &identity) {
    std::lock_guard<torva::Mutex> guard(lock_);
    auto found = std::find_if(everPlugged_.rbegin(), everPlugged_.rend(),
                              [&](const auto &entry) { return entry.first == identity; });
    return found == everPlugged_.rend() ? nullptr : found->second;
  }

 private:
  torva::Mutex lock_;
  std::vector<std::pair<FileIdentity, std::shared_ptr<SimulatedDevice>>> everPlugged_;
};

// Made and destroyed with the DLL (the loader runs both under its lock), so
// that no first use needs a guard.
DeviceFiles theFiles;
winsim::core::DeviceBus theBus(theFiles);
// Only the calls of hid.dll and setupapi.dll can be made to fail; the
// system's own (CreateFileA, CreateEventA...) cannot.
winsim::core::FaultSwitches theFaults({std::begin(winsim::core::kSimulatedDeviceCalls),
                                       std::end(winsim::core::kSimulatedDeviceCalls)},
                                      &SystemSleep);

}  // namespace

winsim::core::FaultSwitches &Faults() { return theFaults; }

}  // namespace torva::wine

namespace winsim::core {

DeviceBus &Bus() { return torva::wine::theBus; }

bool CallFails(const char *function) { return torva::wine::theFaults.ShouldFail(function); }

std::shared_ptr<SimulatedDevice> ConnectedDevice(HANDLE handle) {
  torva::wine::FileIdentity identity;
  std::shared_ptr<SimulatedDevice> device =
      torva::wine::IdentityOfHandle(handle, &identity) ? torva::wine::theFiles.Newest(identity) : nullptr;
  if (device == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  if (!Bus().IsPlugged(*device)) {
    SetLastError(ERROR_DEVICE_NOT_CONNECTED);
    return nullptr;
  }
  return device;
}

}  // namespace winsim::core
