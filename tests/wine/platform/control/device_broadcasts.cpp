#include "control/device_broadcasts.h"

#include <cstddef>
#include <cstring>
#include <vector>

#include "control/window_broadcast.h"

namespace torva::wine {
namespace {

constexpr GUID kHidInterfaceClass = {0x4D1E55B2, 0xF16F, 0x11CF, {0x88, 0xCB, 0x00, 0x11, 0x11, 0x00, 0x00, 0x30}};
constexpr unsigned kFirstEventWithData = DBT_DEVICEARRIVAL;  // events from here on carry a record
constexpr DWORD kDeviceTypeNet = 0x00000004;                 // DBT_DEVTYP_NET
// The interface of a device event that names none on the bus.
constexpr const char kAbsentInterface[] =
    "\\\\?\\hid#vid_0000&pid_0000&col01#7&00000000&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030}";

// The record of a device-interface event: the header, the class, and the
// NUL-terminated path, which the size counts.
std::vector<unsigned char> InterfaceRecord(const char *devicePath) {
  const size_t pathLength = std::strlen(devicePath);
  std::vector<unsigned char> record(offsetof(DEV_BROADCAST_DEVICEINTERFACE_A, dbcc_name) + pathLength + 1, 0);
  auto *broadcast = reinterpret_cast<DEV_BROADCAST_DEVICEINTERFACE_A *>(record.data());
  broadcast->dbcc_size = static_cast<DWORD>(record.size());
  broadcast->dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
  broadcast->dbcc_classguid = kHidInterfaceClass;
  std::memcpy(broadcast->dbcc_name, devicePath, pathLength + 1);
  return record;
}

void SendInterfaceEvent(WPARAM event, const char *devicePath) {
  std::vector<unsigned char> record = InterfaceRecord(devicePath);
  SendToProcessWindows(WM_DEVICECHANGE, event, reinterpret_cast<LPARAM>(record.data()));
}

void SendDeviceTreeChange() { SendToProcessWindows(WM_DEVICECHANGE, DBT_DEVNODES_CHANGED, 0); }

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

void BroadcastArrival(const std::string &devicePath) {
  SendDeviceTreeChange();
  SendInterfaceEvent(DBT_DEVICEARRIVAL, devicePath.c_str());
}

void BroadcastRemoval(const std::string &devicePath) {
  SendInterfaceEvent(DBT_DEVICEREMOVECOMPLETE, devicePath.c_str());
  SendDeviceTreeChange();
}

bool BroadcastDeviceEvent(unsigned eventCode, unsigned deviceType) {
  if (eventCode < kFirstEventWithData) {
    SendToProcessWindows(WM_DEVICECHANGE, eventCode, 0);
    return true;
  }
  if (deviceType == DBT_DEVTYP_DEVICEINTERFACE) {
    SendInterfaceEvent(eventCode, kAbsentInterface);
    return true;
  }
  std::vector<unsigned char> record = BroadcastRecord(deviceType);
  if (record.empty()) return false;
  SendToProcessWindows(WM_DEVICECHANGE, eventCode, reinterpret_cast<LPARAM>(record.data()));
  return true;
}

}  // namespace torva::wine
