// SetupAPI's device-interface enumeration for the HID class. A list is a
// snapshot of the interfaces present when it was made: interfaces unplugged
// later stay listed (opening their path then fails), interfaces plugged later
// are not in it. Interfaces that are not present are not modelled, so
// DIGCF_PRESENT changes nothing. The list is a handle in the handle table
// until SetupDiDestroyDeviceInfoList.
#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "faults.h"
#include "handles.h"
#include "hid/device_world.h"
#include "hid/hid_class.h"

namespace {

class DeviceInfoList : public winsim::Object {
 public:
  explicit DeviceInfoList(std::vector<std::string> listed) : paths(std::move(listed)) {}
  bool IsKernelHandle() const override { return false; }  // SetupDiDestroyDeviceInfoList releases it
  const std::vector<std::string> paths;
};

// Where the path starts in a detail record.
constexpr DWORD kDetailPathOffset = offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_A, DevicePath);

BOOL Fail(DWORD error) {
  SetLastError(error);
  return FALSE;
}

}  // namespace

extern "C" HDEVINFO WINAPI SetupDiGetClassDevsA(const GUID *classGuid, LPCSTR /*enumerator*/, HWND /*parent*/,
                                                DWORD flags) {
  if (winsim::ShouldFail("SetupDiGetClassDevsA")) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return INVALID_HANDLE_VALUE;
  }
  if (classGuid == nullptr && (flags & DIGCF_ALLCLASSES) == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  // Only device interfaces of the HID class exist on the simulated machine.
  const bool listsHid = (flags & DIGCF_DEVICEINTERFACE) != 0 &&
                        ((flags & DIGCF_ALLCLASSES) != 0 || winsim::hid::IsHidInterfaceClass(*classGuid));
  std::vector<std::string> paths;
  if (listsHid) paths = winsim::hid::PresentInterfacePaths();
  return winsim::InsertHandle(std::make_shared<DeviceInfoList>(std::move(paths)));
}

extern "C" BOOL WINAPI SetupDiEnumDeviceInterfaces(HDEVINFO deviceInfoSet, PSP_DEVINFO_DATA /*deviceInfoData*/,
                                                   const GUID *interfaceClassGuid, DWORD memberIndex,
                                                   PSP_DEVICE_INTERFACE_DATA deviceInterfaceData) {
  if (winsim::ShouldFail("SetupDiEnumDeviceInterfaces")) return Fail(ERROR_NOT_ENOUGH_MEMORY);
  std::shared_ptr<DeviceInfoList> list = winsim::LookupHandleAs<DeviceInfoList>(deviceInfoSet);
  if (list == nullptr) return Fail(ERROR_INVALID_HANDLE);
  if (interfaceClassGuid == nullptr) return Fail(ERROR_INVALID_PARAMETER);
  if (deviceInterfaceData == nullptr || deviceInterfaceData->cbSize != sizeof(SP_DEVICE_INTERFACE_DATA)) {
    return Fail(ERROR_INVALID_USER_BUFFER);
  }
  if (!winsim::hid::IsHidInterfaceClass(*interfaceClassGuid) || memberIndex >= list->paths.size()) {
    return Fail(ERROR_NO_MORE_ITEMS);
  }
  deviceInterfaceData->InterfaceClassGuid = winsim::hid::kHidInterfaceClass;
  deviceInterfaceData->Flags = SPINT_ACTIVE;
  deviceInterfaceData->Reserved = static_cast<ULONG_PTR>(memberIndex) + 1;  // names the list entry
  return TRUE;
}

extern "C" BOOL WINAPI SetupDiGetDeviceInterfaceDetailA(HDEVINFO deviceInfoSet,
                                                        PSP_DEVICE_INTERFACE_DATA deviceInterfaceData,
                                                        PSP_DEVICE_INTERFACE_DETAIL_DATA_A deviceInterfaceDetailData,
                                                        DWORD deviceInterfaceDetailDataSize, PDWORD requiredSize,
                                                        PSP_DEVINFO_DATA /*deviceInfoData*/) {
  if (winsim::ShouldFail("SetupDiGetDeviceInterfaceDetailA")) return Fail(ERROR_NOT_ENOUGH_MEMORY);
  std::shared_ptr<DeviceInfoList> list = winsim::LookupHandleAs<DeviceInfoList>(deviceInfoSet);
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

extern "C" BOOL WINAPI SetupDiDestroyDeviceInfoList(HDEVINFO deviceInfoSet) {
  if (winsim::LookupHandleAs<DeviceInfoList>(deviceInfoSet) == nullptr) return Fail(ERROR_INVALID_HANDLE);
  winsim::RemoveHandle(deviceInfoSet);
  return TRUE;
}
