#include "platform/module_directory.h"

#include <cstring>

#include "platform/long_path.h"

namespace torva {
namespace {

// Any address inside this module identifies it.
const char kModuleMarker = 0;

bool IsSeparator(PathChar c) { return c == '\\' || c == '/'; }

bool Empty(PathChar *buffer, DWORD size) {
  if (size > 0) buffer[0] = 0;
  return false;
}

size_t Length(const PathChar *text) {
  size_t length = 0;
  while (text[length] != 0) ++length;
  return length;
}

#ifdef _WIN32
HMODULE OwnModule() {
  HMODULE self = nullptr;
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     reinterpret_cast<LPCWSTR>(&kModuleMarker), &self);
  return self;
}
DWORD ModuleFileName(HMODULE module, PathChar *buffer, DWORD size) { return GetModuleFileNameW(module, buffer, size); }
UINT SystemDirectoryName(PathChar *buffer, UINT size) { return GetSystemDirectoryW(buffer, size); }
#else
HMODULE OwnModule() {
  HMODULE self = nullptr;
  GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     &kModuleMarker, &self);
  return self;
}
DWORD ModuleFileName(HMODULE module, PathChar *buffer, DWORD size) { return GetModuleFileNameA(module, buffer, size); }
UINT SystemDirectoryName(PathChar *buffer, UINT size) { return GetSystemDirectoryA(buffer, size); }
#endif

}  // namespace

bool OwnModuleDirectory(PathChar *buffer, DWORD size) {
  const HMODULE self = OwnModule();
  if (size == 0 || self == nullptr) return Empty(buffer, size);
  const DWORD length = ModuleFileName(self, buffer, size);
  if (length == 0 || length >= size) return Empty(buffer, size);  // a cut path names another file
  DWORD end = length;
  while (end > 0 && !IsSeparator(buffer[end - 1])) --end;
  if (end == 0) return Empty(buffer, size);
  buffer[end] = 0;  // keeps the separator
  return true;
}

bool SystemDirectory(PathChar *buffer, DWORD size) {
  if (size < 2) return Empty(buffer, size);
  // Room for the separator that may have to be added.
  const UINT length = SystemDirectoryName(buffer, size - 1);
  if (length == 0 || length >= size - 1) return Empty(buffer, size);
  if (!IsSeparator(buffer[length - 1])) {
    buffer[length] = '\\';
    buffer[length + 1] = 0;
  }
  return true;
}

bool JoinPath(PathChar *buffer, DWORD size, const PathChar *directory, const char *fileName) {
  const size_t directoryLength = Length(directory);
  const size_t fileNameLength = std::strlen(fileName);
  if (directoryLength + fileNameLength >= size) return Empty(buffer, size);
  std::memcpy(buffer, directory, directoryLength * sizeof(PathChar));
  for (size_t i = 0; i <= fileNameLength; ++i) buffer[directoryLength + i] = static_cast<PathChar>(fileName[i]);
  return true;
}

#ifdef _WIN32
HMODULE LoadLibraryAtPath(const PathChar *path) {
  wchar_t loaded[kPathCapacity + 8];  // room for the prefix
  if (!LongPathForm(path, loaded, sizeof loaded / sizeof loaded[0])) return nullptr;
  return LoadLibraryW(loaded);
}
#else
HMODULE LoadLibraryAtPath(const PathChar *path) { return LoadLibraryA(path); }
#endif

}  // namespace torva
