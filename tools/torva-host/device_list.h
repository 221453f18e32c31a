// `list`: the HID interfaces present, found as the connector finds them
// (SetupDi enumeration of the HID interface class; each interface opened
// with no access rights, HidD_GetAttributes and HidP_GetCaps), with vendor,
// product, feature-report length (report-ID byte included) and whether the
// device name would match.
#pragma once

#include <string>

#include "console.h"

namespace torva::host {

// Prints the table; false when the enumeration itself failed.
bool ListHidInterfaces(Console &console, const std::string &deviceName);

}  // namespace torva::host
