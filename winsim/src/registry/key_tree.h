// The simulated HKEY_LOCAL_MACHINE: a tree of keys, each holding typed values
// and subkeys. Key and value names compare case-insensitively, as Windows
// compares them; values keep their type code and bytes exactly as written
// (any type, any size, 0 bytes included).
//
// One lock guards the whole tree. Every function here that takes a KeyNode
// expects the caller to hold it (see LockRegistry); nodes are shared with the
// open-key handles that name them, so a value written through one path is seen
// through every handle opened on that key, before or after the write.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "winsim/windows.h"

namespace winsim {

// Orders names the way the registry matches them: ASCII letters fold to one
// case, every other byte compares as it is.
struct RegistryNameLess {
  bool operator()(const std::string &left, const std::string &right) const;
};

struct StoredValue {
  DWORD type = REG_NONE;
  std::vector<BYTE> bytes;
};

struct KeyNode {
  std::map<std::string, std::shared_ptr<KeyNode>, RegistryNameLess> subkeys;
  // The key's unnamed (default) value is stored under the empty name.
  std::map<std::string, StoredValue, RegistryNameLess> values;
};

// Holds the registry lock for its lifetime.
std::unique_lock<std::mutex> LockRegistry();

// The root node, HKEY_LOCAL_MACHINE. The lock must be held.
std::shared_ptr<KeyNode> RegistryRoot();

// Walks `path` (levels separated by backslashes; empty levels are skipped, so
// "" names `from` itself) below `from`. Returns null when a level is missing.
std::shared_ptr<KeyNode> FindKey(const std::shared_ptr<KeyNode> &from, const char *path);

// Like FindKey, but creates missing levels. `created` tells whether the last
// level was new.
std::shared_ptr<KeyNode> CreateKey(const std::shared_ptr<KeyNode> &from, const char *path, bool *created = nullptr);

}  // namespace winsim
