#include "platform/module_directory.h"

#include "platform/win32.h"

namespace torva {
namespace {
// Any address inside this module identifies it.
const char kModuleMarker = 0;
}  // namespace

std::string OwnModuleDirectory() {
  HMODULE self = nullptr;
  if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                          &kModuleMarker, &self)) {
    return {};
  }
  char path[MAX_PATH * 4] = {};
  const DWORD length = GetModuleFileNameA(self, path, sizeof path);
  if (length == 0 || length >= sizeof path) return {};
  std::string directory(path, length);
  const auto separator = directory.find_last_of("\\/");
  if (separator == std::string::npos) return {};
  directory.resize(separator + 1);
  return directory;
}

}  // namespace torva
