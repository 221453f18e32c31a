// An open registry key: what an HKEY from RegOpenKeyExA or RegCreateKeyExA
// names in the handle table. HKEY_LOCAL_MACHINE itself is a predefined key,
// never in the table, and always grants every access.
#pragma once

#include <memory>

#include "handles.h"
#include "key_tree.h"

namespace winsim {

class OpenKey : public Object {
 public:
  OpenKey(std::shared_ptr<KeyNode> node, REGSAM access) : node_(std::move(node)), access_(access) {}

  const std::shared_ptr<KeyNode> &node() const { return node_; }
  REGSAM access() const { return access_; }

 private:
  const std::shared_ptr<KeyNode> node_;
  const REGSAM access_;
};

// What an HKEY argument names: the key's node and the rights of the handle.
struct ResolvedKey {
  std::shared_ptr<KeyNode> node;  // null for an unknown or closed handle
  REGSAM access = 0;
  bool predefined = false;

  // True when the handle was opened with every right in `rights`.
  bool Grants(REGSAM rights) const { return (access & rights) == rights; }
};

// Resolves `key` against the tree. The registry lock must be held.
ResolvedKey ResolveKey(HKEY key);

// The access rights that a desired-access mask grants, generic rights mapped
// to the key rights they stand for.
REGSAM GrantedAccess(REGSAM desired);

}  // namespace winsim
