/*
 * Holds the single registry tree and walks it one path level at a time. FindKey and CreateKey
 * split a path the same way and descend through shared pointers, so a node lives on for its
 * holders after ResetRegistry swaps the root. Only the reset takes the lock itself; the other tree
 * functions rely on a caller that got it from LockRegistry.
 */
#include "key_tree.h"

#include <algorithm>

#include "machine.h"

namespace winsim {
namespace {

char FoldCase(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

struct Registry {
  std::mutex lock;
  std::shared_ptr<KeyNode> root = std::make_shared<KeyNode>();
};

Registry &State() {
  static Registry *registry = new Registry;  // outlives every static destructor
  return *registry;
}

// A fresh machine has an empty registry. Keys still open keep their detached
// nodes, as handles to deleted keys do on Windows.
void ResetRegistry() {
  std::shared_ptr<KeyNode> old;  // destroyed outside the lock
  Registry &registry = State();
  // Locals die in reverse order, so this guard unlocks before `old` frees the previous tree.
  std::lock_guard<std::mutex> guard(registry.lock);
  old = std::move(registry.root);
  registry.root = std::make_shared<KeyNode>();
}

const bool resetRegistered = RegisterReset(&ResetRegistry);

// Splits a backslash-separated path into its non-empty levels.
std::vector<std::string> SplitPath(const char *path) {
  std::vector<std::string> levels;
  if (path == nullptr) return levels;
  std::string level;
  for (const char *c = path; *c != '\0'; ++c) {
    if (*c == '\\') {
      if (!level.empty()) levels.push_back(std::move(level));
      // A moved-from string has an unspecified value, so it is cleared before it collects the next
      // level.
      level.clear();
    } else {
      level.push_back(*c);
    }
  }
  if (!level.empty()) levels.push_back(std::move(level));
  return levels;
}

}  // namespace

bool RegistryNameLess::operator()(const std::string &left, const std::string &right) const {
  // The casts make bytes from 0x80 up sort after ASCII even where char is signed. "Run" and "RUN"
  // are each not less than the other, so they share one map entry, which keeps the spelling it was
  // first inserted with.
  return std::lexicographical_compare(left.begin(), left.end(), right.begin(), right.end(), [](char a, char b) {
    return static_cast<unsigned char>(FoldCase(a)) < static_cast<unsigned char>(FoldCase(b));
  });
}

std::unique_lock<std::mutex> LockRegistry() { return std::unique_lock<std::mutex>(State().lock); }

std::shared_ptr<KeyNode> RegistryRoot() { return State().root; }

std::shared_ptr<KeyNode> FindKey(const std::shared_ptr<KeyNode> &from, const char *path) {
  std::shared_ptr<KeyNode> node = from;
  for (const std::string &level : SplitPath(path)) {
    auto found = node->subkeys.find(level);
    if (found == node->subkeys.end()) return nullptr;
    node = found->second;
  }
  return node;
}

std::shared_ptr<KeyNode> CreateKey(const std::shared_ptr<KeyNode> &from, const char *path, bool *created) {
  std::shared_ptr<KeyNode> node = from;
  bool lastCreated = false;
  for (const std::string &level : SplitPath(path)) {
    // operator[] adds a null pointer for a missing level; that null marks the level as new and is
    // filled before the walk goes on.
    std::shared_ptr<KeyNode> &child = node->subkeys[level];
    lastCreated = (child == nullptr);
    if (lastCreated) child = std::make_shared<KeyNode>();
    node = child;
  }
  // For "A\B" with only A present this is true; a path without levels creates nothing and gives
  // false.
  if (created != nullptr) *created = lastCreated;
  return node;
}

}  // namespace winsim
