// The HID user-mode library's calls that the connector makes, over the
// simulated bus: class GUID, attributes, preparsed data, capabilities and
// feature reports of an open device interface, each failing as the system's
// does.
#include <cstring>

#include "winsim/core/device_bus.h"
#include "winsim/core/hid_class.h"
#include "winsim/core/platform.h"
#include "winsim/core/system_call.h"

namespace {

using winsim::core::SimulatedDevice;

constexpr USHORT kVersionNumber = 0x0100;

BOOLEAN Finish(DWORD error) {
  if (error == ERROR_SUCCESS) return TRUE;
  SetLastError(error);
  return FALSE;
}

// A feature-report call: its failures before the transfer, then the
// transfer's own result.
template <class Transfer>
BOOLEAN FeatureCall(const char *function, HANDLE device, PVOID reportBuffer, Transfer transfer) {
  if (winsim::core::CallFails(function)) return Finish(ERROR_GEN_FAILURE);
  std::shared_ptr<SimulatedDevice> connected = winsim::core::ConnectedDevice(device);
  if (connected == nullptr) return FALSE;
  if (reportBuffer == nullptr) return Finish(ERROR_NOACCESS);
  return Finish(transfer(*connected));
}

}  // namespace

WINSIM_SYSTEM_CALL void WINAPI HidD_GetHidGuid(LPGUID hidGuid) {
  if (hidGuid != nullptr) *hidGuid = winsim::core::kHidInterfaceClass;
}

WINSIM_SYSTEM_CALL BOOLEAN WINAPI HidD_GetAttributes(HANDLE device, PHIDD_ATTRIBUTES attributes) {
  if (winsim::core::CallFails("HidD_GetAttributes")) return Finish(ERROR_GEN_FAILURE);
  std::shared_ptr<SimulatedDevice> connected = winsim::core::ConnectedDevice(device);
  if (connected == nullptr) return FALSE;
  if (attributes == nullptr) return Finish(ERROR_NOACCESS);
  attributes->Size = sizeof(HIDD_ATTRIBUTES);
  attributes->VendorID = connected->vendorId;
  attributes->ProductID = connected->productId;
  attributes->VersionNumber = kVersionNumber;
  return TRUE;
}

WINSIM_SYSTEM_CALL BOOLEAN WINAPI HidD_GetPreparsedData(HANDLE device, PHIDP_PREPARSED_DATA *preparsedData) {
  if (winsim::core::CallFails("HidD_GetPreparsedData")) return Finish(ERROR_GEN_FAILURE);
  std::shared_ptr<SimulatedDevice> connected = winsim::core::ConnectedDevice(device);
  if (connected == nullptr) return FALSE;
  if (preparsedData == nullptr) return Finish(ERROR_NOACCESS);
  *preparsedData = winsim::core::KeepPreparsedData(connected->featureReportLength);
  return TRUE;
}

WINSIM_SYSTEM_CALL BOOLEAN WINAPI HidD_FreePreparsedData(PHIDP_PREPARSED_DATA preparsedData) {
  return winsim::core::ReleasePreparsedData(preparsedData) ? TRUE : FALSE;
}

WINSIM_SYSTEM_CALL NTSTATUS WINAPI HidP_GetCaps(PHIDP_PREPARSED_DATA preparsedData, PHIDP_CAPS capabilities) {
  if (winsim::core::CallFails("HidP_GetCaps")) return HIDP_STATUS_INVALID_PREPARSED_DATA;
  USHORT featureReportLength = 0;
  if (!winsim::core::PreparsedReportLength(preparsedData, &featureReportLength) || capabilities == nullptr) {
    return HIDP_STATUS_INVALID_PREPARSED_DATA;
  }
  std::memset(capabilities, 0, sizeof(HIDP_CAPS));
  capabilities->FeatureReportByteLength = featureReportLength;
  capabilities->NumberFeatureValueCaps = featureReportLength != 0 ? 1 : 0;
  return HIDP_STATUS_SUCCESS;
}

WINSIM_SYSTEM_CALL BOOLEAN WINAPI HidD_GetFeature(HANDLE device, PVOID reportBuffer, ULONG reportBufferLength) {
  return FeatureCall("HidD_GetFeature", device, reportBuffer, [&](SimulatedDevice &connected) {
    return winsim::core::Bus().GetFeatureReport(connected, static_cast<BYTE *>(reportBuffer), reportBufferLength);
  });
}

WINSIM_SYSTEM_CALL BOOLEAN WINAPI HidD_SetFeature(HANDLE device, PVOID reportBuffer, ULONG reportBufferLength) {
  return FeatureCall("HidD_SetFeature", device, reportBuffer, [&](SimulatedDevice &connected) {
    return winsim::core::Bus().SetFeatureReport(connected, static_cast<const BYTE *>(reportBuffer), reportBufferLength);
  });
}
