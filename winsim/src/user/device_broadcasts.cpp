// The WM_DEVICECHANGE broadcasts of the simulated machine: what plugging and
// unplugging a HID interface sends, and winsim_device_event, which sends any
// other device event the way the system delivers it.
//
// A plugged interface is told twice. Every top-level window, registered or
// not, hears DBT_DEVNODES_CHANGED (lParam 0): the device tree changed. The
// windows registered for the HID interface class hear DBT_DEVICEARRIVAL or
// DBT_DEVICEREMOVECOMPLETE with a DEV_BROADCAST_DEVICEINTERFACE_A naming the
// interface. Windows does not document the order of the two; winsim follows
// the plug-and-play manager's own sequence: a device's node enters the tree
// before its interfaces are enabled and announced, and on removal its
// interfaces are disabled and announced before its node leaves the tree. So
// an arrival sends the tree change first, a removal last. A window must not
// rely on that order, nor on hearing one tree change per device: Windows
// sends them for every node of a device and coalesces some.
#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "hid/device_events.h"
#include "hid/hid_class.h"
#include "user/device_notifications.h"
#include "user/system_broadcast.h"
#include "winsim/control.h"

namespace winsim {
namespace {

// From dbt.h; winsim/windows.h carries only what the connector uses.
constexpr WPARAM kDevNodesChanged = 0x0007;       // DBT_DEVNODES_CHANGED
constexpr unsigned kFirstEventWithData = 0x8000;  // DBT_DEVICEARRIVAL and above carry a record
constexpr DWORD kDeviceTypeNet = 0x00000004;      // DBT_DEVTYP_NET

// The record of a device-interface event: the header, the class, and the
// NUL-terminated path, which the size counts.
std::vector<unsigned char> InterfaceRecord(const GUID &interfaceClass, const char *devicePath) {
  const size_t pathLength = std::strlen(devicePath);
  std::vector<unsigned char> record(offsetof(DEV_BROADCAST_DEVICEINTERFACE_A, dbcc_name) + pathLength + 1, 0);
  auto *broadcast = reinterpret_cast<DEV_BROADCAST_DEVICEINTERFACE_A *>(record.data());
  broadcast->dbcc_size = static_cast<DWORD>(record.size());
  broadcast->dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
  broadcast->dbcc_classguid = interfaceClass;
  std::memcpy(broadcast->dbcc_name, devicePath, pathLength + 1);
  return record;
}

const DEV_BROADCAST_DEVICEINTERFACE_A &AsInterface(const std::vector<unsigned char> &record) {
  return *reinterpret_cast<const DEV_BROADCAST_DEVICEINTERFACE_A *>(record.data());
}

void SendDeviceTreeChange() { SendToTopLevelWindows(WM_DEVICECHANGE, kDevNodesChanged, 0); }

// Called by the HID area on the plugging thread, outside its locks.
void BroadcastDeviceEvent(hid::DeviceEvent event, const char *devicePath) {
  const std::vector<unsigned char> record = InterfaceRecord(hid::kHidInterfaceClass, devicePath);
  if (event == hid::DeviceEvent::Arrival) {
    SendDeviceTreeChange();
    SendToRegisteredWindows(DBT_DEVICEARRIVAL, AsInterface(record));
  } else {
    SendToRegisteredWindows(DBT_DEVICEREMOVECOMPLETE, AsInterface(record));
    SendDeviceTreeChange();
  }
}

const bool subscribed = hid::AddDeviceEventObserver(&BroadcastDeviceEvent);

// A record of one of the types the system broadcasts to every top-level
// window: the header, then that type's fields, zero but for a volume's unit
// mask (drive E:) and a port's name ("COM3"), with the size the type has.
std::vector<unsigned char> BroadcastRecord(DWORD deviceType) {
  constexpr size_t kHeader = sizeof(DEV_BROADCAST_HDR);
  std::vector<unsigned char> record;
  switch (deviceType) {
    case DBT_DEVTYP_OEM:  // identifier, supported functions
    case kDeviceTypeNet:  // resource, flags
      record.assign(kHeader + 2 * sizeof(DWORD), 0);
      break;
    case DBT_DEVTYP_VOLUME: {  // unit mask, flags (a WORD), padded to a DWORD
      record.assign(kHeader + 2 * sizeof(DWORD), 0);
      const DWORD driveE = 1u << ('E' - 'A');
      std::memcpy(record.data() + kHeader, &driveE, sizeof driveE);
      break;
    }
    case DBT_DEVTYP_PORT: {  // the NUL-terminated name, which the size counts
      static const char kPort[] = "COM3";
      record.assign(kHeader + sizeof kPort, 0);
      std::memcpy(record.data() + kHeader, kPort, sizeof kPort);
      break;
    }
    default:
      return record;
  }
  auto *header = reinterpret_cast<DEV_BROADCAST_HDR *>(record.data());
  header->dbch_size = static_cast<DWORD>(record.size());
  header->dbch_devicetype = deviceType;
  return record;
}

}  // namespace
}  // namespace winsim

extern "C" int winsim_device_event(unsigned eventCode, unsigned deviceType) {
  if (eventCode < winsim::kFirstEventWithData) {
    winsim::SendToTopLevelWindows(WM_DEVICECHANGE, eventCode, 0);
    return 1;
  }
  if (deviceType == DBT_DEVTYP_DEVICEINTERFACE) {
    // An interface of the HID class that is not on the bus.
    const std::string path = winsim::hid::MakeDevicePath(0, 0, 1, 0);
    const std::vector<unsigned char> record = winsim::InterfaceRecord(winsim::hid::kHidInterfaceClass, path.c_str());
    winsim::SendToRegisteredWindows(eventCode, winsim::AsInterface(record));
    return 1;
  }
  const std::vector<unsigned char> record = winsim::BroadcastRecord(deviceType);
  if (record.empty()) return 0;
  winsim::SendToTopLevelWindows(WM_DEVICECHANGE, eventCode, reinterpret_cast<LPARAM>(record.data()));
  return 1;
}
