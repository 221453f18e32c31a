// SetupAPI's device-interface enumeration for the HID class, over the
// simulated bus in hid.dll, as winsim models it (winsim/src/hid/
// setupapi_calls.cpp): a list is a snapshot of the interfaces present when it
// was made (interfaces unplugged later stay listed and no longer open,
// interfaces plugged later are not in it); only interfaces of the HID class
// exist, and only present ones, so DIGCF_PRESENT changes nothing. The detail
// call follows the documented two-call protocol: a first call without a
// buffer gives the size, ERROR_INSUFFICIENT_BUFFER for any buffer too small,
// ERROR_INVALID_USER_BUFFER for a cbSize other than the record's fixed part
// (5 bytes on 32-bit Windows, 8 on 64-bit) or a buffer that cannot hold that part and a NUL.
#include <cstddef>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/locks.h"
#include "platform/win32.h"
#include "simulated_bus.h"

namespace {

constexpr GUID kHidInterfaceClass = {0x4D1E55B2, 0xF16F, 0x11CF, {0x88, 0xCB, 0x00, 0x11, 0x11, 0x00, 0x00, 0x30}};

bool IsHidInterfaceClass(const GUID &guid) { return std::memcmp(&guid, &kHidInterfaceClass, sizeof(GUID)) == 0; }

// What an HDEVINFO names, until SetupDiDestroyDeviceInfoList.
struct DeviceInfoList {
  std::vector<std::string> paths;
};

// The lists given out: a handle that is none of them is refused, as the
// system refuses a handle that is no list.
struct Lists {
  torva::Mutex lock;
  std::map<HDEVINFO, std::shared_ptr<const DeviceInfoList>> live;
};

// Made and destroyed with the DLL (the loader runs both under its lock), so
// that no first use needs a guard.
Lists theLists;

Lists &State() { return theLists; }

HDEVINFO Insert(std::shared_ptr<const DeviceInfoList> list) {
  auto handle = const_cast<HDEVINFO>(static_cast<const void *>(list.get()));
  Lists &lists = State();
  std::lock_guard<torva::Mutex> guard(lists.lock);
  lists.live.emplace(handle, std::move(list));
  return handle;
}

std::shared_ptr<const DeviceInfoList> Find(HDEVINFO handle) {
  Lists &lists = State();
  std::lock_guard<torva::Mutex> guard(lists.lock);
  auto found = lists.live.find(handle);
  return found == lists.live.end() ? nullptr : found->second;
}

bool Remove(HDEVINFO handle) {
  Lists &lists = State();
  std::lock_guard<torva::Mutex> guard(lists.lock);
  return lists.live.erase(handle) != 0;
}

std::vector<std::string> PresentPaths() {
  std::vector<char> buffer(SimulatedBus_PresentPaths(nullptr, 0));
  // Another thread may plug between the two calls: ask until it fits.
  for (size_t needed; (needed = SimulatedBus_PresentPaths(buffer.data(), buffer.size())) > buffer.size();) {
    buffer.resize(needed);
  }
  std::vector<std::string> paths;
  for (const char *path = buffer.data(); *path != '\0'; path += std::strlen(path) + 1) paths.emplace_back(path);
  return paths;
}

BOOL Fail(DWORD error) {
  SetLastError(error);
  return FALSE;
}

// Where the path starts in a detail record.
constexpr DWORD kDetailPathOffset = offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_A, DevicePath);

}  // namespace

extern "C" {

__declspec(dllexport) int TorvaSimulatedSetupApi(void) { return SIMULATED_BUS_VERSION; }

__declspec(dllexport) HDEVINFO WINAPI
    SetupDiGetClassDevsA(const GUID *classGuid, PCSTR /*enumerator*/, HWND /*parent*/, DWORD flags) {
  if (SimulatedBus_ShouldFail("SetupDiGetClassDevsA")) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return INVALID_HANDLE_VALUE;
  }
  if (classGuid == nullptr && (flags & DIGCF_ALLCLASSES) == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  auto list = std::make_shared<DeviceInfoList>();
  const bool listsHid =
      (flags & DIGCF_DEVICEINTERFACE) != 0 && ((flags & DIGCF_ALLCLASSES) != 0 || IsHidInterfaceClass(*classGuid));
  if (listsHid) list->paths = PresentPaths();
  SimulatedBus_CountList(+1);
  return Insert(std::move(list));
}

__declspec(dllexport) BOOL WINAPI
    SetupDiEnumDeviceInterfaces(HDEVINFO deviceInfoSet, PSP_DEVINFO_DATA /*deviceInfoData*/,
                                const GUID *interfaceClassGuid, DWORD memberIndex,
                                PSP_DEVICE_INTERFACE_DATA deviceInterfaceData) {
  if (SimulatedBus_ShouldFail("SetupDiEnumDeviceInterfaces")) return Fail(ERROR_NOT_ENOUGH_MEMORY);
  std::shared_ptr<const DeviceInfoList> list = Find(deviceInfoSet);
  if (list == nullptr) return Fail(ERROR_INVALID_HANDLE);
  if (interfaceClassGuid == nullptr) return Fail(ERROR_INVALID_PARAMETER);
  if (deviceInterfaceData == nullptr || deviceInterfaceData->cbSize != sizeof(SP_DEVICE_INTERFACE_DATA)) {
    return Fail(ERROR_INVALID_USER_BUFFER);
  }
  if (!IsHidInterfaceClass(*interfaceClassGuid) || memberIndex >= list->paths.size()) {
    return Fail(ERROR_NO_MORE_ITEMS);
  }
  deviceInterfaceData->InterfaceClassGuid = kHidInterfaceClass;
  deviceInterfaceData->Flags = SPINT_ACTIVE;
  deviceInterfaceData->Reserved = static_cast<ULONG_PTR>(memberIndex) + 1;  // names the list entry
  return TRUE;
}

__declspec(dllexport) BOOL WINAPI
    SetupDiGetDeviceInterfaceDetailA(HDEVINFO deviceInfoSet, PSP_DEVICE_INTERFACE_DATA deviceInterfaceData,
                                     PSP_DEVICE_INTERFACE_DETAIL_DATA_A deviceInterfaceDetailData,
                                     DWORD deviceInterfaceDetailDataSize, PDWORD requiredSize,
                                     PSP_DEVINFO_DATA /*deviceInfoData*/) {
  if (SimulatedBus_ShouldFail("SetupDiGetDeviceInterfaceDetailA")) return Fail(ERROR_NOT_ENOUGH_MEMORY);
  std::shared_ptr<const DeviceInfoList> list = Find(deviceInfoSet);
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

__declspec(dllexport) BOOL WINAPI SetupDiDestroyDeviceInfoList(HDEVINFO deviceInfoSet) {
  if (!Remove(deviceInfoSet)) return Fail(ERROR_INVALID_HANDLE);
  SimulatedBus_CountList(-1);
  return TRUE;
}

}  // extern "C"
