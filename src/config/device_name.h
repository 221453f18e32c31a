// The device name by which the host names its keyboard, for instance
// "TORVA\05F9\2030": the keyword TORVA, the USB vendor ID and the USB product
// ID in hexadecimal, separated by backslash, slash or full stop, optionally
// followed by a further separator and any text, which is ignored.
//
// Spaces, tabs and line feeds are dropped wherever they stand (they creep in
// when names are typed into configuration tools); every other character
// counts. Letters are accepted in either case. An empty ID field reads as 0.
// Only the last eight hexadecimal digits of a field count (the value wraps at
// 32 bits and is stored signed), so IDs above 0xFFFF are accepted here and
// merely never match a device.
#pragma once

#include <cstdint>

namespace torva {

// The longest name accepted, in characters before blanks are dropped.
constexpr int kMaxDeviceNameLength = 256;

// Parses `name`. Returns 1 and writes both IDs when the name is well formed;
// returns 0 and writes neither otherwise (also for null arguments). Pure: no
// state, no platform call, no allocation.
int ParseDeviceName(const char *name, int32_t *vendorId, int32_t *productId);

}  // namespace torva
