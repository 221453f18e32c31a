#include "platform/module_directory.h"

#include <cstring>

namespace torva {
namespace {

// Any address inside this module identifies it.
const char kModuleMarker = 0;

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

bool Empty(char *buffer, DWORD size) {
  if (size > 0) buffer[0] = '\0';
  return false;
}

}  // namespace

bool OwnModuleDirectory(char *buffer, DWORD size) {
  HMODULE self = nullptr;
  if (size == 0 ||
      !GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                          &kModuleMarker, &self)) {
    return Empty(buffer, size);
  }
  const DWORD length = GetModuleFileNameA(self, buffer, size);
  if (length == 0 || length >= size) return Empty(buffer, size);  // a cut path names another file
  DWORD end = length;
  while (end > 0 && !IsSeparator(buffer[end - 1])) --end;
  if (end == 0) return Empty(buffer, size);
  buffer[end] = '\0';  // keeps the separator
  return true;
}

bool SystemDirectory(char *buffer, DWORD size) {
  if (size < 2) return Empty(buffer, size);
  // Room for the separator that may have to be added.
  const UINT length = GetSystemDirectoryA(buffer, size - 1);
  if (length == 0 || length >= size - 1) return Empty(buffer, size);
  if (!IsSeparator(buffer[length - 1])) {
    buffer[length] = '\\';
    buffer[length + 1] = '\0';
  }
  return true;
}

bool JoinPath(char *buffer, DWORD size, const char *directory, const char *fileName) {
  const size_t directoryLength = std::strlen(directory);
  const size_t fileNameLength = std::strlen(fileName);
  if (directoryLength + fileNameLength >= size) return Empty(buffer, size);
  std::memcpy(buffer, directory, directoryLength);
  std::memcpy(buffer + directoryLength, fileName, fileNameLength + 1);
  return true;
}

}  // namespace torva
