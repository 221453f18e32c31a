// The HID user-mode library: class GUID, attributes, preparsed data,
// capabilities and feature reports of an open device interface.
#include <cstring>

#include "faults.h"
#include "hid/device_file.h"
#include "hid/hid_class.h"

namespace {

using winsim::hid::DeviceFile;
using winsim::hid::SimulatedDevice;

constexpr USHORT kVersionNumber = 0x0100;

// Preparsed data is a handle in the table until HidD_FreePreparsedData, so
// that a search that forgets to free it shows up as a leaked handle.
class PreparsedData : public winsim::Object {
 public:
  explicit PreparsedData(USHORT length) : featureReportLength(length) {}
  bool IsKernelHandle() const override { return false; }  // HidD_FreePreparsedData releases it
  const USHORT featureReportLength;
};

// The device behind an open handle, or null with the last error set:
// ERROR_INVALID_HANDLE for a handle that is no device file,
// ERROR_DEVICE_NOT_CONNECTED for one whose device was unplugged.
std::shared_ptr<SimulatedDevice> ConnectedDevice(HANDLE handle) {
  std::shared_ptr<DeviceFile> file = winsim::LookupHandleAs<DeviceFile>(handle);
  if (file == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  if (!winsim::hid::IsPlugged(*file->device)) {
    SetLastError(ERROR_DEVICE_NOT_CONNECTED);
    return nullptr;
  }
  return file->device;
}

BOOLEAN Finish(DWORD error) {
  if (error == ERROR_SUCCESS) return TRUE;
  SetLastError(error);
  return FALSE;
}

}  // namespace

extern "C" void WINAPI HidD_GetHidGuid(LPGUID hidGuid) {
  if (hidGuid != nullptr) *hidGuid = winsim::hid::kHidInterfaceClass;
}

extern "C" BOOLEAN WINAPI HidD_GetAttributes(HANDLE device, PHIDD_ATTRIBUTES attributes) {
  if (winsim::ShouldFail("HidD_GetAttributes")) return Finish(ERROR_GEN_FAILURE);
  std::shared_ptr<SimulatedDevice> connected = ConnectedDevice(device);
  if (connected == nullptr) return FALSE;
  if (attributes == nullptr) return Finish(ERROR_NOACCESS);
  attributes->Size = sizeof(HIDD_ATTRIBUTES);
  attributes->VendorID = connected->vendorId;
  attributes->ProductID = connected->productId;
  attributes->VersionNumber = kVersionNumber;
  return TRUE;
}

extern "C" BOOLEAN WINAPI HidD_GetPreparsedData(HANDLE device, PHIDP_PREPARSED_DATA *preparsedData) {
  if (winsim::ShouldFail("HidD_GetPreparsedData")) return Finish(ERROR_GEN_FAILURE);
  std::shared_ptr<SimulatedDevice> connected = ConnectedDevice(device);
  if (connected == nullptr) return FALSE;
  if (preparsedData == nullptr) return Finish(ERROR_NOACCESS);
  *preparsedData = winsim::InsertHandle(std::make_shared<PreparsedData>(connected->featureReportLength));
  return TRUE;
}

extern "C" BOOLEAN WINAPI HidD_FreePreparsedData(PHIDP_PREPARSED_DATA preparsedData) {
  if (winsim::LookupHandleAs<PreparsedData>(preparsedData) == nullptr) return FALSE;
  return winsim::RemoveHandle(preparsedData) ? TRUE : FALSE;
}

extern "C" NTSTATUS WINAPI HidP_GetCaps(PHIDP_PREPARSED_DATA preparsedData, PHIDP_CAPS capabilities) {
  if (winsim::ShouldFail("HidP_GetCaps")) return HIDP_STATUS_INVALID_PREPARSED_DATA;
  std::shared_ptr<PreparsedData> data = winsim::LookupHandleAs<PreparsedData>(preparsedData);
  if (data == nullptr || capabilities == nullptr) return HIDP_STATUS_INVALID_PREPARSED_DATA;
  std::memset(capabilities, 0, sizeof(HIDP_CAPS));
  capabilities->FeatureReportByteLength = data->featureReportLength;
  capabilities->NumberFeatureValueCaps = data->featureReportLength != 0 ? 1 : 0;
  return HIDP_STATUS_SUCCESS;
}

extern "C" BOOLEAN WINAPI HidD_GetFeature(HANDLE device, PVOID reportBuffer, ULONG reportBufferLength) {
  if (winsim::ShouldFail("HidD_GetFeature")) return Finish(ERROR_GEN_FAILURE);
  std::shared_ptr<SimulatedDevice> connected = ConnectedDevice(device);
  if (connected == nullptr) return FALSE;
  if (reportBuffer == nullptr) return Finish(ERROR_NOACCESS);
  return Finish(winsim::hid::GetFeatureReport(*connected, static_cast<BYTE *>(reportBuffer), reportBufferLength));
}

extern "C" BOOLEAN WINAPI HidD_SetFeature(HANDLE device, PVOID reportBuffer, ULONG reportBufferLength) {
  if (winsim::ShouldFail("HidD_SetFeature")) return Finish(ERROR_GEN_FAILURE);
  std::shared_ptr<SimulatedDevice> connected = ConnectedDevice(device);
  if (connected == nullptr) return FALSE;
  if (reportBuffer == nullptr) return Finish(ERROR_NOACCESS);
  return Finish(winsim::hid::SetFeatureReport(*connected, static_cast<const BYTE *>(reportBuffer), reportBufferLength));
}
