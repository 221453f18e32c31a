#include "platform/plain_file.h"

#include <cstring>
#include <cwchar>

namespace torva {

#ifdef _WIN32
std::FILE *OpenForAppend(const PathChar *path) { return _wfopen(path, L"ab"); }

bool MoveOver(const PathChar *from, const PathChar *to) {
  _wremove(to);
  return _wrename(from, to) == 0;
}

bool PathFromText(const char *text, PathChar *buffer, DWORD size) {
  if (size == 0) return false;
  const int written = MultiByteToWideChar(CP_ACP, 0, text, -1, buffer, static_cast<int>(size));
  if (written > 0) return true;
  buffer[0] = 0;
  return false;
}
#else
std::FILE *OpenForAppend(const PathChar *path) { return std::fopen(path, "ab"); }

bool MoveOver(const PathChar *from, const PathChar *to) {
  std::remove(to);
  return std::rename(from, to) == 0;
}

bool PathFromText(const char *text, PathChar *buffer, DWORD size) {
  if (size == 0) return false;
  const size_t length = std::strlen(text);
  if (length >= size) {
    buffer[0] = 0;
    return false;
  }
  std::memcpy(buffer, text, length + 1);
  return true;
}
#endif

}  // namespace torva
