// Finding the keyboard's HID interface, and letting it go.
//
// What a failed search leaves behind:
// - settle delay 0, no class list, no interface at index 0: nothing changed
//   but `settleDelayMs`;
// - a detail record not obtained (or not allocated): `handle` as the previous
//   candidate left it, `opened` unchanged;
// - preparsed data or capabilities not obtained: the handle closed, the IDs
//   and `devicePath` of this candidate stored, `opened` unchanged;
// - no interface accepted: `handle` INVALID_HANDLE_VALUE and `opened` 0,
//   `devicePath` of the last candidate that opened, the IDs unchanged.
// Interfaces that cannot be opened, whose attributes cannot be read or whose
// IDs differ are skipped. The list, the detail record and the preparsed data
// are released on every path that obtained them.
#include <cstring>

#include "device/hid_feature_device.h"
#include "device/search_owners.h"
#include "trace/trace_points.h"

namespace torva {
namespace {

bool SameIds(const HIDD_ATTRIBUTES &attributes, int32_t vendorId, int32_t productId) {
  return static_cast<int32_t>(attributes.VendorID) == vendorId &&
         static_cast<int32_t>(attributes.ProductID) == productId;
}

// The interface's detail record with its DevicePath, or an empty record when
// the system does not give it or it cannot be allocated.
DetailRecord InterfaceDetail(HDEVINFO list, SP_DEVICE_INTERFACE_DATA &interfaceData) {
  DWORD requiredSize = 0;
  SetupDiGetDeviceInterfaceDetailA(list, &interfaceData, nullptr, 0, &requiredSize, nullptr);
  DetailRecord detail(requiredSize);
  if (!detail) return detail;
  detail.get()->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A);  // the fixed part: 5 on 32-bit Windows
  if (!SetupDiGetDeviceInterfaceDetailA(list, &interfaceData, detail.get(), requiredSize, nullptr, nullptr)) {
    detail.reset();
  }
  return detail;
}

}  // namespace

int32_t HidFeatureDevice::Search(int32_t wantedVendorId, int32_t wantedProductId) {
  std::lock_guard<Mutex> searching(searchLock);
  trace::SearchTrace traced(wantedVendorId, wantedProductId);
  if (LoadSettleDelay() == 0) return 0;

  GUID hidClass;
  HidD_GetHidGuid(&hidClass);
  DeviceInfoList list(SetupDiGetClassDevsA(&hidClass, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE));
  if (!list) return 0;

  SP_DEVICE_INTERFACE_DATA interfaceData;
  std::memset(&interfaceData, 0, sizeof(interfaceData));
  interfaceData.cbSize = sizeof(SP_DEVICE_INTERFACE_DATA);
  if (!SetupDiEnumDeviceInterfaces(list.get(), nullptr, &hidClass, 0, &interfaceData)) return 0;

  for (DWORD index = 0; SetupDiEnumDeviceInterfaces(list.get(), nullptr, &hidClass, index, &interfaceData); ++index) {
    DetailRecord detail = InterfaceDetail(list.get(), interfaceData);
    if (!detail) return 0;

    CloseDeviceHandle();
    StoreHandle(CreateFileA(detail.get()->DevicePath, 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                            nullptr));
    if (handle == INVALID_HANDLE_VALUE) continue;
    StoreDevicePath(detail.get()->DevicePath);
    detail.reset();

    HIDD_ATTRIBUTES attributes;
    std::memset(&attributes, 0, sizeof(attributes));
    attributes.Size = sizeof(HIDD_ATTRIBUTES);
    if (!HidD_GetAttributes(handle, &attributes) || !SameIds(attributes, wantedVendorId, wantedProductId)) {
      CloseDeviceHandle();
      continue;
    }

    productId.store(wantedProductId);
    vendorId.store(wantedVendorId);
    PreparsedData preparsed;
    if (!HidD_GetPreparsedData(handle, preparsed.put())) {
      CloseDeviceHandle();
      return 0;
    }
    HIDP_CAPS read = Caps();
    const NTSTATUS status = HidP_GetCaps(preparsed.get(), &read);
    StoreCaps(read);
    if (status != HIDP_STATUS_SUCCESS) {
      CloseDeviceHandle();
      return 0;  // the preparsed data is freed, then the list destroyed
    }
    break;  // the preparsed data is freed
  }

  list.reset();
  opened.store(handle != INVALID_HANDLE_VALUE ? 1 : 0);
  if (opened.load() != 0) traced.Found(caps.FeatureReportByteLength, devicePath, settleDelayMs.load());
  return opened.load();
}

void HidFeatureDevice::Close() {
  std::lock_guard<Mutex> closing(searchLock);
  CloseDeviceHandle();
  std::memset(devicePath, 0, sizeof(devicePath));
  productId.store(0);
  vendorId.store(0);
  opened.store(0);
}

}  // namespace torva
