#include "config/registry_settings.h"

#include <algorithm>

namespace torva {

RegistryValue::RegistryValue() : heap(HeapCreate(0, 0, 0)) {}

RegistryValue::~RegistryValue() {
  Free();
  if (heap != nullptr) HeapDestroy(heap);
}

BYTE *RegistryValue::Allocate(DWORD bytes) {
  Free();
  if (heap == nullptr) return nullptr;
  data = static_cast<BYTE *>(HeapAlloc(heap, 0, bytes));
  if (data != nullptr) size = bytes;
  return data;
}

void RegistryValue::Free() {
  if (data != nullptr) HeapFree(heap, 0, data);
  data = nullptr;
  size = 0;
}

int RegistryValue::GetDword(DWORD *out) const {
  if (type != REG_DWORD && type != REG_DWORD_BIG_ENDIAN) return 0;
  if (data == nullptr || size < 4) return 0;
  const DWORD b0 = data[0], b1 = data[1], b2 = data[2], b3 = data[3];
  // A REG_DWORD is stored least significant byte first; a
  // REG_DWORD_BIG_ENDIAN, as its name says, most significant byte first.
  *out = (type == REG_DWORD) ? (b0 | b1 << 8 | b2 << 16 | b3 << 24) : (b3 | b2 << 8 | b1 << 16 | b0 << 24);
  return 1;
}

int RegistryKey::QueryValue(const char *subkey, const char *valueName, RegistryValue &value) const {
  HKEY key = nullptr;
  if (RegOpenKeyExA(root, subkey, 0, KEY_READ, &key) != ERROR_SUCCESS) return 0;

  DWORD type = 0;
  DWORD size = 0;
  if (RegQueryValueExA(key, valueName, nullptr, &type, nullptr, &size) != ERROR_SUCCESS) {
    RegCloseKey(key);
    return 0;
  }
  // A zero-byte value is still read, into a zero-byte buffer.
  if (value.Allocate(size) == nullptr) {
    RegCloseKey(key);
    return 0;
  }
  if (RegQueryValueExA(key, valueName, nullptr, &type, value.data, &size) != ERROR_SUCCESS) {
    RegCloseKey(key);
    value.Free();
    return 0;
  }
  // The value may have shrunk between the two queries.
  value.size = size;
  value.type = type;
  RegCloseKey(key);
  return 1;
}

int RegistryKey::ReadDword(const char *subkey, const char *valueName, DWORD *out) const {
  RegistryValue value;
  return (QueryValue(subkey, valueName, value) == 1 && value.GetDword(out) == 1) ? 1 : 0;
}

DWORD LoadSettleDelay(DWORD &settleDelayMs) {
  RegistryKey key(HKEY_LOCAL_MACHINE);
  DWORD delay = settleDelayMs;
  key.ReadDword(kSettleDelaySubkey, kSettleDelayValueName, &delay);  // unchanged when unreadable
  delay = std::clamp(delay, kMinSettleDelayMs, kMaxSettleDelayMs);
  settleDelayMs = delay;
  return delay;
}

}  // namespace torva
