// SetupAPI's device-interface enumeration for the HID class. A list is a
// snapshot of the interfaces present when it was made: interfaces unplugged
// later stay listed (opening their path then fails), interfaces plugged
// later are not in it. Only interfaces of the HID class exist, and only
// present ones, so DIGCF_PRESENT changes nothing. The detail call follows
// the documented two-call protocol: a first call without a buffer gives the
// size, ERROR_INSUFFICIENT_BUFFER for any buffer too small,
// ERROR_INVALID_USER_BUFFER for a cbSize other than the record's fixed part
// (5 bytes on 32-bit Windows, 8 on 64-bit) or a buffer that cannot hold that
// part and a NUL.
#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "winsim/core/hid_class.h"
#include "winsim/core/platform.h"
#include "winsim/core/system_call.h"

namespace {

// Where the path starts in a detail record.
constexpr DWORD kDetailPathOffset = offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_A, DevicePath);

BOOL Fail(DWORD error) {
  SetLastError(error);
  return FALSE;
}

}  // namespace

WINSIM_SYSTEM_CALL HDEVINFO WINAPI SetupDiGetClassDevsA(const GUID *classGuid, LPCSTR /*enumerator*/, HWND /*parent*/,
                                                        DWORD flags) {
  if (winsim::core::CallFails("SetupDiGetClassDevsA")) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return INVALID_HANDLE_VALUE;
  }
  if (classGuid == nullptr && (flags & DIGCF_ALLCLASSES) == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  auto list = std::make_shared<winsim::core::DeviceInfoList>();
  const bool listsHid = (flags & DIGCF_DEVICEINTERFACE) != 0 &&
                        ((flags & DIGCF_ALLCLASSES) != 0 || winsim::core::IsHidInterfaceClass(*classGuid));
  if (listsHid) list->paths = winsim::core::PresentInterfacePaths();
  return winsim::core::KeepDeviceInfoList(std::move(list));
}

WINSIM_SYSTEM_CALL BOOL WINAPI SetupDiEnumDeviceInterfaces(HDEVINFO deviceInfoSet, PSP_DEVINFO_DATA /*deviceInfoData*/,
                                                           const GUID *interfaceClassGuid, DWORD memberIndex,
                                                           PSP_DEVICE_INTERFACE_DATA deviceInterfaceData) {
  if (winsim::core::CallFails("SetupDiEnumDeviceInterfaces")) return Fail(ERROR_NOT_ENOUGH_MEMORY);
  std::shared_ptr<const winsim::core::DeviceInfoList> list = winsim::core::FindDeviceInfoList(deviceInfoSet);
  if (list == nullptr) return Fail(ERROR_INVALID_HANDLE);
  if (interfaceClassGuid == nullptr) return Fail(ERROR_INVALID_PARAMETER);
  if (deviceInterfaceData == nullptr || deviceInterfaceData->cbSize != sizeof(SP_DEVICE_INTERFACE_DATA)) {
    return Fail(ERROR_INVALID_USER_BUFFER);
  }
  if (!winsim::core::IsHidInterfaceClass(*interfaceClassGuid) || memberIndex >= list->paths.size()) {
    return Fail(ERROR_NO_MORE_ITEMS);
  }
  deviceInterfaceData->InterfaceClassGuid = winsim::core::kHidInterfaceClass;
  deviceInterfaceData->Flags = SPINT_ACTIVE;
  deviceInterfaceData->Reserved = static_cast<ULONG_PTR>(memberIndex) + 1;  // names the list entry
  return TRUE;
}

WINSIM_SYSTEM_CALL BOOL WINAPI SetupDiGetDeviceInterfaceDetailA(
    HDEVINFO deviceInfoSet, PSP_DEVICE_INTERFACE_DATA deviceInterfaceData,
    PSP_DEVICE_INTERFACE_DETAIL_DATA_A deviceInterfaceDetailData, DWORD deviceInterfaceDetailDataSize,
    PDWORD requiredSize, PSP_DEVINFO_DATA /*deviceInfoData*/) {
  if (winsim::core::CallFails("SetupDiGetDeviceInterfaceDetailA")) return Fail(ERROR_NOT_ENOUGH_MEMORY);
  std::shared_ptr<const winsim::core::DeviceInfoList> list = winsim::core::FindDeviceInfoList(deviceInfoSet);
  if (list == nullptr) return Fail(ERROR_INVALID_HANDLE);
  if (deviceInterfaceData == nullptr || deviceInterfaceData->cbSize != sizeof(SP_DEVICE_INTERFACE_DATA)) {
    return Fail(ERROR_INVALID_USER_BUFFER);
  }
  const ULONG_PTR entry = deviceInterfaceData->Reserved;
  if (entry == 0 || entry > list->paths.size()) return Fail(ERROR_INVALID_PARAMETER);
  if (deviceInterfaceDetailData != nullptr) {
    // cbSize is the size of the fixed part of the record, not of the buffer.
    if (deviceInterfaceDetailData->cbSize != sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A) ||
        deviceInterfaceDetailDataSize < kDetailPathOffset + 1) {
      return Fail(ERROR_INVALID_USER_BUFFER);
    }
  } else if (deviceInterfaceDetailDataSize != 0) {
    return Fail(ERROR_INVALID_USER_BUFFER);
  }
  const std::string &path = list->paths[entry - 1];
  const DWORD needed = kDetailPathOffset + static_cast<DWORD>(path.size()) + 1;
  if (requiredSize != nullptr) *requiredSize = needed;
  if (deviceInterfaceDetailData == nullptr || deviceInterfaceDetailDataSize < needed) {
    return Fail(ERROR_INSUFFICIENT_BUFFER);
  }
  // The path runs past the one-character DevicePath member into the rest of the buffer.
  char *devicePath = reinterpret_cast<char *>(deviceInterfaceDetailData) + kDetailPathOffset;
  std::memcpy(devicePath, path.c_str(), path.size() + 1);
  return TRUE;
}

WINSIM_SYSTEM_CALL BOOL WINAPI SetupDiDestroyDeviceInfoList(HDEVINFO deviceInfoSet) {
  return winsim::core::ReleaseDeviceInfoList(deviceInfoSet) ? TRUE : Fail(ERROR_INVALID_HANDLE);
}
