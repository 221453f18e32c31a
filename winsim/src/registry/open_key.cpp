/*
 * Turns an HKEY into a node with the rights to check against, and a desired-access mask into the
 * rights an open key stores. An unknown handle yields a null node and no rights.
 */
#include "open_key.h"

namespace winsim {
namespace {

constexpr REGSAM kGenericAll = 0x10000000u;
constexpr REGSAM kMaximumAllowed = 0x02000000u;

}  // namespace

ResolvedKey ResolveKey(HKEY key) {
  ResolvedKey resolved;
  if (key == HKEY_LOCAL_MACHINE) {
    resolved.node = RegistryRoot();
    resolved.access = KEY_ALL_ACCESS;
    resolved.predefined = true;
    return resolved;
  }
  if (std::shared_ptr<OpenKey> open = LookupHandleAs<OpenKey>(reinterpret_cast<HANDLE>(key))) {
    resolved.node = open->node();
    resolved.access = open->access();
  }
  return resolved;
}

REGSAM GrantedAccess(REGSAM desired) {
  // Generic bits are removed and replaced, so GENERIC_READ | KEY_SET_VALUE becomes KEY_READ |
  // KEY_SET_VALUE.
  REGSAM granted = desired & ~(GENERIC_READ | GENERIC_WRITE | kGenericAll | kMaximumAllowed);
  if (desired & GENERIC_READ) granted |= KEY_READ;
  if (desired & GENERIC_WRITE) granted |= KEY_WRITE;
  if (desired & (kGenericAll | kMaximumAllowed)) granted |= KEY_ALL_ACCESS;
  return granted;
}

}  // namespace winsim
