#include "winsim/core/hid_class.h"

#include <cctype>
#include <cstdio>
#include <cstring>

namespace winsim::core {

const GUID kHidInterfaceClass = {0x4D1E55B2, 0xF16F, 0x11CF, {0x88, 0xCB, 0x00, 0x11, 0x11, 0x00, 0x00, 0x30}};

bool IsHidInterfaceClass(const GUID &guid) { return std::memcmp(&guid, &kHidInterfaceClass, sizeof(GUID)) == 0; }

std::string MakeDevicePath(USHORT vendorId, USHORT productId, unsigned collection, unsigned instance) {
  // The instance part mimics the system's "<depth>&<hash>&0&<port>" form.
  const unsigned hash = instance * 2654435761u;
  char path[160];
  std::snprintf(path, sizeof(path),
                "\\\\?\\hid#vid_%04x&pid_%04x&col%02u#7&%08x&0&%04u#{4d1e55b2-f16f-11cf-88cb-001111000030}", vendorId,
                productId, collection, hash, instance % 10000u);
  return path;
}

std::string PathKey(const std::string &path) {
  std::string key = path;
  for (char &c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return key;
}

}  // namespace winsim::core
