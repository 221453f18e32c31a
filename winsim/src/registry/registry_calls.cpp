// advapi32's registry calls over the simulated HKEY_LOCAL_MACHINE. Results are
// error codes, not BOOLs, and the last-error value is left alone, as on
// Windows. An open key is a handle in the handle table; the predefined
// HKEY_LOCAL_MACHINE is not, and closing it succeeds without effect.
#include <algorithm>
#include <memory>
#include <string>

#include "faults.h"
#include "open_key.h"
#include "winsim/windows.h"

using winsim::FindKey;
using winsim::KeyNode;
using winsim::LockRegistry;
using winsim::OpenKey;
using winsim::ResolvedKey;
using winsim::ResolveKey;
using winsim::StoredValue;

namespace {

bool IsEmpty(const char *text) { return text == nullptr || *text == '\0'; }

// A null value name means the key's unnamed value, as "" does.
std::string ValueName(const char *name) { return name == nullptr ? std::string() : std::string(name); }

// The mask is mapped once here, so the later checks with Grants need to know only the specific key
// rights. Both callers release the registry lock before they come here.
HKEY InsertOpenKey(std::shared_ptr<KeyNode> node, REGSAM desired) {
  auto open = std::make_shared<OpenKey>(std::move(node), winsim::GrantedAccess(desired));
  return reinterpret_cast<HKEY>(winsim::InsertHandle(std::move(open)));
}

}  // namespace

extern "C" {

LSTATUS WINAPI RegOpenKeyExA(HKEY key, LPCSTR subKey, DWORD /*options*/, REGSAM desired, PHKEY result) {
  // Cleared before any check, so that every error return leaves the caller with a null handle.
  if (result != nullptr) *result = nullptr;
  // An armed failure is reported ahead of bad arguments, even when `result` is null.
  if (winsim::ShouldFail("RegOpenKeyExA")) return ERROR_ACCESS_DENIED;
  if (result == nullptr) return ERROR_INVALID_PARAMETER;

  std::unique_lock<std::mutex> lock = LockRegistry();
  const ResolvedKey from = ResolveKey(key);
  if (from.node == nullptr) return ERROR_INVALID_HANDLE;
  // No subkey on a predefined key gives back the predefined key itself.
  if (IsEmpty(subKey) && from.predefined) {
    *result = key;
    return ERROR_SUCCESS;
  }
  // An empty or null subkey on an opened key finds that same node, so the caller gets a second
  // handle to it with rights of its own.
  std::shared_ptr<KeyNode> node = FindKey(from.node, subKey);
  // The shared pointer keeps the node alive from here on, even if a reset detaches it from the
  // tree before the handle is inserted.
  lock.unlock();
  if (node == nullptr) return ERROR_FILE_NOT_FOUND;
  *result = InsertOpenKey(std::move(node), desired);
  return ERROR_SUCCESS;
}

// Unlike RegOpenKeyExA, this refuses a null subkey. An empty one names the key itself, is reported
// as existing, and even on HKEY_LOCAL_MACHINE yields a new handle from the table.
LSTATUS WINAPI RegCreateKeyExA(HKEY key, LPCSTR subKey, DWORD /*reserved*/, LPSTR /*className*/, DWORD /*options*/,
                               REGSAM desired, LPSECURITY_ATTRIBUTES /*attributes*/, PHKEY result,
                               LPDWORD disposition) {
  if (result != nullptr) *result = nullptr;
  if (subKey == nullptr || result == nullptr) return ERROR_INVALID_PARAMETER;

  std::unique_lock<std::mutex> lock = LockRegistry();
  const ResolvedKey from = ResolveKey(key);
  if (from.node == nullptr) return ERROR_INVALID_HANDLE;
  bool created = false;
  std::shared_ptr<KeyNode> node = winsim::CreateKey(from.node, subKey, &created);
  lock.unlock();
  // Tells only about the last level: creating "A\B" reports a new key when B was missing, whether
  // or not A existed.
  if (disposition != nullptr) *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
  *result = InsertOpenKey(std::move(node), desired);
  return ERROR_SUCCESS;
}

// Serves both the size query (null `data`) and the read. For a 6-byte value and a 4-byte buffer it
// sets the size to 6, leaves `data` untouched and returns ERROR_MORE_DATA; the type has been
// written by then.
LSTATUS WINAPI RegQueryValueExA(HKEY key, LPCSTR valueName, LPDWORD reserved, LPDWORD type, LPBYTE data,
                                LPDWORD dataSize) {
  if (winsim::ShouldFail("RegQueryValueExA")) return ERROR_ACCESS_DENIED;
  // `dataSize` may be null only when no data is asked for; the capacity is read through it further
  // down.
  if (reserved != nullptr || (data != nullptr && dataSize == nullptr)) return ERROR_INVALID_PARAMETER;

  std::unique_lock<std::mutex> lock = LockRegistry();
  const ResolvedKey resolved = ResolveKey(key);
  if (resolved.node == nullptr) return ERROR_INVALID_HANDLE;
  if (!resolved.Grants(KEY_QUERY_VALUE)) return ERROR_ACCESS_DENIED;
  auto found = resolved.node->values.find(ValueName(valueName));
  if (found == resolved.node->values.end()) return ERROR_FILE_NOT_FOUND;

  // A reference into the tree, valid only under the lock, which is therefore kept until the bytes
  // are copied out.
  const StoredValue &value = found->second;
  const DWORD needed = static_cast<DWORD>(value.bytes.size());
  if (type != nullptr) *type = value.type;
  if (data == nullptr) {
    // A size query, or only a check that the value exists.
    if (dataSize != nullptr) *dataSize = needed;
    return ERROR_SUCCESS;
  }
  // Read first, because the same variable then takes the size needed.
  const DWORD capacity = *dataSize;
  *dataSize = needed;
  if (capacity < needed) return ERROR_MORE_DATA;
  std::copy(value.bytes.begin(), value.bytes.end(), data);
  return ERROR_SUCCESS;
}

LSTATUS WINAPI RegSetValueExA(HKEY key, LPCSTR valueName, DWORD /*reserved*/, DWORD type, const BYTE *data,
                              DWORD dataSize) {
  // Null data with size 0 passes and stores a value of no bytes.
  if (data == nullptr && dataSize != 0) return ERROR_NOACCESS;

  std::unique_lock<std::mutex> lock = LockRegistry();
  const ResolvedKey resolved = ResolveKey(key);
  if (resolved.node == nullptr) return ERROR_INVALID_HANDLE;
  if (!resolved.Grants(KEY_SET_VALUE)) return ERROR_ACCESS_DENIED;
  // Adds the value if the name is new. It comes after the rights check, so a refused call leaves
  // no empty entry behind.
  StoredValue &value = resolved.node->values[ValueName(valueName)];
  value.type = type;
  // Replaces the old content whole: 2 bytes written over 10 leave a value of 2.
  value.bytes.assign(data, data + dataSize);
  return ERROR_SUCCESS;
}

LSTATUS WINAPI RegDeleteValueA(HKEY key, LPCSTR valueName) {
  std::unique_lock<std::mutex> lock = LockRegistry();
  const ResolvedKey resolved = ResolveKey(key);
  if (resolved.node == nullptr) return ERROR_INVALID_HANDLE;
  if (!resolved.Grants(KEY_SET_VALUE)) return ERROR_ACCESS_DENIED;
  // Names are unique in the map, so erase removes one entry or none.
  return resolved.node->values.erase(ValueName(valueName)) == 1 ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
}

// Gives up the handle only; the key and its values stay in the tree for later opens.
LSTATUS WINAPI RegCloseKey(HKEY key) {
  if (key == HKEY_LOCAL_MACHINE) return ERROR_SUCCESS;
  const HANDLE handle = reinterpret_cast<HANDLE>(key);
  // Refuses handles that do not name an open key, so that this call does not remove some other
  // kind of object from the table.
  if (winsim::LookupHandleAs<OpenKey>(handle) == nullptr) return ERROR_INVALID_HANDLE;
  return winsim::RemoveHandle(handle) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}

}  // extern "C"
