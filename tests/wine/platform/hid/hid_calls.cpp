// The HID user-mode library's calls that the connector makes, over the
// simulated bus: class GUID, attributes, preparsed data, capabilities and
// feature reports of an open device interface. Each fails as winsim's does
// (winsim/src/hid/hid_calls.cpp), which models the system's results.
#include <cstring>

#include "hid/device_bus.h"
#include "hid/faults.h"
#include "hid/preparsed_data.h"

namespace {

using torva::wine::SimulatedDevice;

constexpr GUID kHidInterfaceClass = {0x4D1E55B2, 0xF16F, 0x11CF, {0x88, 0xCB, 0x00, 0x11, 0x11, 0x00, 0x00, 0x30}};
constexpr USHORT kVersionNumber = 0x0100;

BOOLEAN Finish(DWORD error) {
  if (error == ERROR_SUCCESS) return TRUE;
  SetLastError(error);
  return FALSE;
}

}  // namespace

extern "C" {

__declspec(dllexport) void WINAPI HidD_GetHidGuid(LPGUID hidGuid) {
  if (hidGuid != nullptr) *hidGuid = kHidInterfaceClass;
}

__declspec(dllexport) BOOLEAN WINAPI HidD_GetAttributes(HANDLE device, PHIDD_ATTRIBUTES attributes) {
  if (torva::wine::ShouldFail("HidD_GetAttributes")) return Finish(ERROR_GEN_FAILURE);
  std::shared_ptr<SimulatedDevice> connected = torva::wine::ConnectedDevice(device);
  if (connected == nullptr) return FALSE;
  if (attributes == nullptr) return Finish(ERROR_NOACCESS);
  attributes->Size = sizeof(HIDD_ATTRIBUTES);
  attributes->VendorID = connected->vendorId;
  attributes->ProductID = connected->productId;
  attributes->VersionNumber = kVersionNumber;
  return TRUE;
}

__declspec(dllexport) BOOLEAN WINAPI HidD_GetPreparsedData(HANDLE device, PHIDP_PREPARSED_DATA *preparsedData) {
  if (torva::wine::ShouldFail("HidD_GetPreparsedData")) return Finish(ERROR_GEN_FAILURE);
  std::shared_ptr<SimulatedDevice> connected = torva::wine::ConnectedDevice(device);
  if (connected == nullptr) return FALSE;
  if (preparsedData == nullptr) return Finish(ERROR_NOACCESS);
  *preparsedData = torva::wine::NewPreparsedData(connected->featureReportLength);
  return TRUE;
}

__declspec(dllexport) BOOLEAN WINAPI HidD_FreePreparsedData(PHIDP_PREPARSED_DATA preparsedData) {
  return torva::wine::FreePreparsedData(preparsedData) ? TRUE : FALSE;
}

__declspec(dllexport) NTSTATUS WINAPI HidP_GetCaps(PHIDP_PREPARSED_DATA preparsedData, PHIDP_CAPS capabilities) {
  if (torva::wine::ShouldFail("HidP_GetCaps")) return HIDP_STATUS_INVALID_PREPARSED_DATA;
  USHORT featureReportLength = 0;
  if (!torva::wine::PreparsedReportLength(preparsedData, &featureReportLength) || capabilities == nullptr) {
    return HIDP_STATUS_INVALID_PREPARSED_DATA;
  }
  std::memset(capabilities, 0, sizeof(HIDP_CAPS));
  capabilities->FeatureReportByteLength = featureReportLength;
  capabilities->NumberFeatureValueCaps = featureReportLength != 0 ? 1 : 0;
  return HIDP_STATUS_SUCCESS;
}

__declspec(dllexport) BOOLEAN WINAPI HidD_GetFeature(HANDLE device, PVOID reportBuffer, ULONG reportBufferLength) {
  if (torva::wine::ShouldFail("HidD_GetFeature")) return Finish(ERROR_GEN_FAILURE);
  std::shared_ptr<SimulatedDevice> connected = torva::wine::ConnectedDevice(device);
  if (connected == nullptr) return FALSE;
  if (reportBuffer == nullptr) return Finish(ERROR_NOACCESS);
  return Finish(torva::wine::GetFeatureReport(*connected, static_cast<BYTE *>(reportBuffer), reportBufferLength));
}

__declspec(dllexport) BOOLEAN WINAPI HidD_SetFeature(HANDLE device, PVOID reportBuffer, ULONG reportBufferLength) {
  if (torva::wine::ShouldFail("HidD_SetFeature")) return Finish(ERROR_GEN_FAILURE);
  std::shared_ptr<SimulatedDevice> connected = torva::wine::ConnectedDevice(device);
  if (connected == nullptr) return FALSE;
  if (reportBuffer == nullptr) return Finish(ERROR_NOACCESS);
  return Finish(torva::wine::SetFeatureReport(*connected, static_cast<const BYTE *>(reportBuffer), reportBufferLength));
}

}  // extern "C"
