#include "winsim/core/broadcasts.h"

#include <cstddef>
#include <cstring>
#include <vector>

#include "winsim/core/hid_class.h"
#include "winsim/core/platform.h"

namespace winsim::core {
namespace {

// From dbt.h and winuser.h, under names of their own: winsim/windows.h
// carries only what the connector uses.
constexpr WPARAM kDevNodesChanged = 0x0007;       // DBT_DEVNODES_CHANGED
constexpr unsigned kFirstEventWithData = 0x8000;  // DBT_DEVICEARRIVAL and above carry a record
constexpr DWORD kDeviceTypeNet = 0x00000004;      // DBT_DEVTYP_NET
constexpr unsigned kPowerSettingChange = 0x8013;  // PBT_POWERSETTINGCHANGE

// The record of a device-interface event: the header, the class, and the
// NUL-terminated path, which the size counts.
std::vector<unsigned char> InterfaceRecord(const std::string &devicePath) {
  std::vector<unsigned char> record(offsetof(DEV_BROADCAST_DEVICEINTERFACE_A, dbcc_name) + devicePath.size() + 1, 0);
  auto *broadcast = reinterpret_cast<DEV_BROADCAST_DEVICEINTERFACE_A *>(record.data());
  broadcast->dbcc_size = static_cast<DWORD>(record.size());
  broadcast->dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
  broadcast->dbcc_classguid = kHidInterfaceClass;
  std::memcpy(broadcast->dbcc_name, devicePath.c_str(), devicePath.size() + 1);
  return record;
}

void SendInterfaceEvent(WPARAM event, const std::string &devicePath) {
  const std::vector<unsigned char> record = InterfaceRecord(devicePath);
  SendToInterfaceListeners(event, *reinterpret_cast<const DEV_BROADCAST_DEVICEINTERFACE_A *>(record.data()));
}

void SendDeviceTreeChange() { SendToTopLevelWindows(WM_DEVICECHANGE, kDevNodesChanged, 0); }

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

void SendPowerEvent(WPARAM event) { SendToTopLevelWindows(WM_POWERBROADCAST, event, 0); }

}  // namespace

void BroadcastArrival(const std::string &devicePath) {
  SendDeviceTreeChange();
  SendInterfaceEvent(DBT_DEVICEARRIVAL, devicePath);
}

void BroadcastRemoval(const std::string &devicePath) {
  SendInterfaceEvent(DBT_DEVICEREMOVECOMPLETE, devicePath);
  SendDeviceTreeChange();
}

bool BroadcastDeviceEvent(unsigned eventCode, unsigned deviceType) {
  if (eventCode < kFirstEventWithData) {
    SendToTopLevelWindows(WM_DEVICECHANGE, eventCode, 0);
    return true;
  }
  if (deviceType == DBT_DEVTYP_DEVICEINTERFACE) {
    SendInterfaceEvent(eventCode, MakeDevicePath(0, 0, 1, 0));  // an interface of the HID class not on the bus
    return true;
  }
  const std::vector<unsigned char> record = BroadcastRecord(deviceType);
  if (record.empty()) return false;
  SendToTopLevelWindows(WM_DEVICECHANGE, eventCode, reinterpret_cast<LPARAM>(record.data()));
  return true;
}

void BroadcastSuspend() { SendPowerEvent(PBT_APMSUSPEND); }

void BroadcastResume() {
  SendPowerEvent(PBT_APMRESUMEAUTOMATIC);
  SendPowerEvent(PBT_APMRESUMESUSPEND);
}

bool BroadcastPowerEvent(unsigned powerEvent) {
  if (powerEvent == kPowerSettingChange) return false;
  SendPowerEvent(powerEvent);
  return true;
}

}  // namespace winsim::core
