// The IDs a device name carries, read the way the connector reads them
// ("TORVA", a separator, the vendor ID in hex, a separator, the product ID
// in hex, optionally a separator and any text; separators '\', '/' or '.';
// case ignored; blanks dropped; at most 256 characters), so that `list` can
// tell which interfaces Open would take.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace torva::host {

struct DeviceIds {
  uint32_t vendor;
  uint32_t product;
};

// The IDs, or nothing for a name the connector rejects.
std::optional<DeviceIds> ParseDeviceName(const std::string &name);

// Whether Open with these IDs takes a device with these 16-bit IDs: both
// equal, and neither 0 (Open refuses an ID of 0).
bool IdsMatch(const DeviceIds &ids, unsigned vendor, unsigned product);

}  // namespace torva::host
