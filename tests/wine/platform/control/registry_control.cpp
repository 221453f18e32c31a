/*
 * Writes and deletes values under HKEY_LOCAL_MACHINE and remembers which ones it stored. Each
 * successful set adds a subkey and name to a locked list; the reset walks the list, deletes those
 * values and empties it, so the next reset handles only later writes.
 */
#include "control/registry_control.h"

#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/locks.h"
#include "platform/win32.h"
#include "winsim/control.h"
#include "winsim/core/last_error_kept.h"

namespace torva::wine {
namespace {

struct Writes {
  torva::Mutex lock;
  std::vector<std::pair<std::string, std::string>> values;  // (subkey, name)
};

Writes &State() {
  static auto *writes = new Writes;  // outlives every static destructor
  return *writes;
}

// Opens the key without creating it, so a missing key gives false, as a missing value does.
bool DeleteValue(const char *subkey, const char *name) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, subkey, 0, KEY_SET_VALUE, &key) != ERROR_SUCCESS) return false;
  const bool deleted = RegDeleteValueA(key, name) == ERROR_SUCCESS;
  RegCloseKey(key);
  return deleted;
}

}  // namespace

void DeleteRegistryWrites() {
  Writes &writes = State();
  std::lock_guard<torva::Mutex> guard(writes.lock);
  // Results are ignored: a value set twice is listed twice and its second deletion finds nothing,
  // as does one the test already deleted itself.
  for (const auto &value : writes.values) DeleteValue(value.first.c_str(), value.second.c_str());
  writes.values.clear();
}

}  // namespace torva::wine

extern "C" int winsim_registry_set(const char *subkey, const char *name, unsigned type, const void *data,
                                   unsigned size) {
  const winsim::core::LastErrorKept kept;
  // Null data is accepted only with size 0, which stores an empty value.
  if (subkey == nullptr || name == nullptr || (data == nullptr && size != 0)) return 0;
  HKEY key = nullptr;
  if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, subkey, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_SET_VALUE, nullptr, &key,
                      nullptr) != ERROR_SUCCESS) {
    return 0;
  }
  const LONG stored = RegSetValueExA(key, name, 0, type, static_cast<const BYTE *>(data), size);
  RegCloseKey(key);
  if (stored != ERROR_SUCCESS) return 0;
  torva::wine::Writes &writes = torva::wine::State();
  std::lock_guard<torva::Mutex> guard(writes.lock);
  // Reached only after a successful store, so a failed set leaves no record.
  writes.values.emplace_back(subkey, name);
  return 1;
}

extern "C" int winsim_registry_delete(const char *subkey, const char *name) {
  const winsim::core::LastErrorKept kept;
  if (subkey == nullptr || name == nullptr) return 0;
  return torva::wine::DeleteValue(subkey, name) ? 1 : 0;
}
