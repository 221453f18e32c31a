#include "device_list.h"

#include <cstdio>
#include <vector>

#include "device_name.h"
#include "platform/handle_owners.h"
#include "platform/win32.h"

namespace torva::host {
namespace {

struct Interface {
  std::string path;
  std::string problem;  // why the IDs or the length could not be had
  unsigned vendor = 0;
  unsigned product = 0;
  unsigned reportLength = 0;
};

std::string InterfacePath(HDEVINFO list, SP_DEVICE_INTERFACE_DATA &data) {
  DWORD required = 0;
  SetupDiGetDeviceInterfaceDetailA(list, &data, nullptr, 0, &required, nullptr);
  if (required < sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A)) return "";
  std::vector<char> storage(required);
  auto *detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_A *>(storage.data());
  detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A);
  if (!SetupDiGetDeviceInterfaceDetailA(list, &data, detail, required, nullptr, nullptr)) return "";
  return detail->DevicePath;
}

Interface Describe(const std::string &path) {
  Interface found{path};
  const FileHandle device(
      CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr));
  if (!device) {
    found.problem = "cannot be opened (error " + std::to_string(GetLastError()) + ")";
    return found;
  }
  HIDD_ATTRIBUTES attributes{};
  attributes.Size = sizeof attributes;
  if (!HidD_GetAttributes(device.get(), &attributes)) {
    found.problem = "no attributes (error " + std::to_string(GetLastError()) + ")";
    return found;
  }
  found.vendor = attributes.VendorID;
  found.product = attributes.ProductID;
  PreparsedData preparsed;
  if (!HidD_GetPreparsedData(device.get(), preparsed.put())) {
    found.problem = "no preparsed data (error " + std::to_string(GetLastError()) + ")";
    return found;
  }
  HIDP_CAPS caps{};
  if (HidP_GetCaps(preparsed.get(), &caps) == HIDP_STATUS_SUCCESS) {
    found.reportLength = caps.FeatureReportByteLength;
  } else {
    found.problem = "no capabilities";
  }
  return found;
}

std::string Row(const Interface &device, const std::optional<DeviceIds> &ids) {
  if (!device.problem.empty()) return "  ?      ?        ?       ?      " + device.path + ": " + device.problem;
  char columns[64];
  std::snprintf(columns, sizeof columns, "  %04X   %04X   %5u     %-3s    ", device.vendor, device.product,
                device.reportLength, ids && IdsMatch(*ids, device.vendor, device.product) ? "yes" : "no");
  return columns + device.path;
}

}  // namespace

bool ListHidInterfaces(Console &console, const std::string &deviceName) {
  GUID hidClass;
  HidD_GetHidGuid(&hidClass);
  const DeviceInfoList list(SetupDiGetClassDevsA(&hidClass, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE));
  if (!list || list.get() == nullptr) {
    console.Out("HID interfaces: the enumeration failed (error " + std::to_string(GetLastError()) + ")");
    return false;
  }
  std::vector<Interface> interfaces;
  for (DWORD index = 0;; ++index) {
    SP_DEVICE_INTERFACE_DATA data{};
    data.cbSize = sizeof data;
    if (!SetupDiEnumDeviceInterfaces(list.get(), nullptr, &hidClass, index, &data)) break;
    interfaces.push_back(Describe(InterfacePath(list.get(), data)));
  }
  const std::optional<DeviceIds> ids = ParseDeviceName(deviceName);
  if (interfaces.empty()) {
    console.Out("no HID interfaces present");
  } else {
    console.Out("  vendor product report  match  path");
    for (const Interface &device : interfaces) console.Out(Row(device, ids));
  }
  int matches = 0;
  for (const Interface &device : interfaces) {
    if (device.problem.empty() && ids && IdsMatch(*ids, device.vendor, device.product)) ++matches;
  }
  console.Out(std::to_string(interfaces.size()) + " HID interface(s), " + std::to_string(matches) + " matching \"" +
              deviceName + "\"" + (ids ? "" : " (a name Open refuses)"));
  return true;
}

}  // namespace torva::host
