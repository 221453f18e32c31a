// winsim's HID bus: the device core's bus (winsim/core/device_bus.h), its
// interfaces listed and opened under the system's own paths, emptied by
// winsim_reset.
#include "machine.h"
#include "winsim/core/device_bus.h"
#include "winsim/core/platform.h"

namespace winsim::core {
namespace {

// Nothing stands for an interface but its entry on the bus: CreateFileA
// finds it there by its path (hid/device_file.h).
class SystemPaths final : public InterfaceSites {
 public:
  std::string SitePath(const std::string &systemPath) override { return systemPath; }
  bool Attach(const std::shared_ptr<SimulatedDevice> & /*device*/) override { return true; }
  void Detach(const SimulatedDevice & /*device*/) override {}
};

void ResetBus() { Bus().Reset(); }

const bool registered = RegisterReset(&ResetBus);

}  // namespace

DeviceBus &Bus() {
  static auto *sites = new SystemPaths;  // outlive every static destructor
  static auto *bus = new DeviceBus(*sites);
  return *bus;
}

BusControl *ControlledBus() { return &Bus(); }

std::vector<std::string> PresentInterfacePaths() { return Bus().PresentInterfacePaths(); }

}  // namespace winsim::core
