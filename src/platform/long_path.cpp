#include "platform/long_path.h"

#include <cstring>
#include <cwchar>

#include "platform/win32.h"

namespace torva {
namespace {

constexpr wchar_t kLongPrefix[] = L"\\\\?\\";
constexpr wchar_t kLongSharePrefix[] = L"\\\\?\\UNC";

bool Empty(wchar_t *buffer, size_t size) {
  if (size > 0) buffer[0] = 0;
  return false;
}

}  // namespace

bool LongPathForm(const wchar_t *path, wchar_t *buffer, size_t size) {
  const size_t length = std::wcslen(path);
  const size_t prefixLength = std::wcslen(kLongPrefix);
  if (length < MAX_PATH || std::wcsncmp(path, kLongPrefix, prefixLength) == 0) {
    if (length >= size) return Empty(buffer, size);
    std::memcpy(buffer, path, (length + 1) * sizeof(wchar_t));
    return true;
  }
  const bool share = path[0] == '\\' && path[1] == '\\';
  const wchar_t *prefix = share ? kLongSharePrefix : kLongPrefix;
  const size_t usedPrefixLength = std::wcslen(prefix);
  const size_t skipped = share ? 1 : 0;  // one of the share's two leading separators
  if (usedPrefixLength + length - skipped >= size) return Empty(buffer, size);
  std::memcpy(buffer, prefix, usedPrefixLength * sizeof(wchar_t));
  std::memcpy(buffer + usedPrefixLength, path + skipped, (length - skipped + 1) * sizeof(wchar_t));
  return true;
}

}  // namespace torva
