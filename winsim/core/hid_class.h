// The HID device-interface class and the device paths of its interfaces.
#pragma once

#include <string>

#include "winsim/windows.h"

namespace winsim::core {

// {4D1E55B2-F16F-11CF-88CB-001111000030}, what HidD_GetHidGuid returns.
extern const GUID kHidInterfaceClass;

bool IsHidInterfaceClass(const GUID &guid);

// The path under which an interface is listed and opened, in the form the
// system uses ("\\?\hid#vid_05f9&pid_2030&col01#<instance>#{<class>}").
// `collection` numbers interfaces with the same IDs from 1; `instance` makes
// the path unique on the machine.
std::string MakeDevicePath(USHORT vendorId, USHORT productId, unsigned collection, unsigned instance);

// Device paths compare without regard to case, as the system's object names do.
std::string PathKey(const std::string &path);

}  // namespace winsim::core
