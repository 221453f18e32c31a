// The technician's side of the registry: values set and removed directly in
// HKEY_LOCAL_MACHINE, without a key handle or access rights, so that a test
// can prepare any value (any type, any size) before the code under test reads
// it.
#include "key_tree.h"
#include "winsim/control.h"

extern "C" int winsim_registry_set(const char *subkey, const char *name, unsigned type, const void *data,
                                   unsigned size) {
  if (subkey == nullptr || name == nullptr || (data == nullptr && size != 0)) return 0;
  const BYTE *bytes = static_cast<const BYTE *>(data);
  std::unique_lock<std::mutex> lock = winsim::LockRegistry();
  std::shared_ptr<winsim::KeyNode> key = winsim::CreateKey(winsim::RegistryRoot(), subkey);
  winsim::StoredValue &value = key->values[name];
  value.type = type;
  value.bytes.assign(bytes, bytes + size);
  return 1;
}

extern "C" int winsim_registry_delete(const char *subkey, const char *name) {
  if (subkey == nullptr || name == nullptr) return 0;
  std::unique_lock<std::mutex> lock = winsim::LockRegistry();
  std::shared_ptr<winsim::KeyNode> key = winsim::FindKey(winsim::RegistryRoot(), subkey);
  return (key != nullptr && key->values.erase(name) == 1) ? 1 : 0;
}
