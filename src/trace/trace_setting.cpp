/*
 * Settles from the registry whether a trace runs and which directory it writes to.
 * TraceDirectoryIfOn reads the switch first and looks at the directory value only when the switch
 * is nonzero. A stored directory is copied out, checked by IsAcceptableTraceDirectory, given a
 * closing separator and converted to the platform's path characters. An unusable or refused value
 * ends in false, so the trace stays off; only an absent one falls back to the module's directory.
 */
#include "trace/trace_setting.h"

#include <cstring>

#include "config/registry_settings.h"
#include "platform/plain_file.h"

namespace torva::trace {
namespace {

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

bool IsAbsolute(const char *path) {
#ifdef _WIN32
  // The separator after the colon is required because "C:trace" is relative to the drive's current
  // directory.
  const bool drive = ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z')) && path[1] == ':' &&
                     IsSeparator(path[2]);
  // Refuses the "\\?\" and "\\.\" prefixes, which name device namespaces rather than a server.
  const bool share = path[0] == '\\' && path[1] == '\\' && path[2] != 0 && path[2] != '?' && path[2] != '.';
  return drive || share;
#else
  return path[0] == '/';
#endif
}

// True when a component of `path` is "." or "..".
bool HasDotComponent(const char *path) {
  const char *component = path;
  for (const char *p = path;; ++p) {
    // The terminating NUL also closes a component, so a trailing ".." is caught, while "a..b"
    // passes.
    if (*p == 0 || IsSeparator(*p)) {
      const size_t length = static_cast<size_t>(p - component);
      if ((length == 1 && component[0] == '.') || (length == 2 && component[0] == '.' && component[1] == '.')) {
        return true;
      }
      if (*p == 0) return false;
      component = p + 1;
    }
  }
}

enum class Directory { Absent, Unusable, Read };

// The TRACEDIR value into `text`, NUL-terminated, when it is a string that
// fits with a separator added.
Directory ReadDirectoryValue(const RegistryKey &key, char *text, size_t size) {
  RegistryValue value;
  if (key.QueryValue(kSettleDelaySubkey, kTraceDirectoryValueName, value) != 1) return Directory::Absent;
  if (value.type != REG_SZ || value.data == nullptr || value.size == 0) return Directory::Unusable;
  // Registry strings may lack a NUL, so the stored size bounds the scan.
  size_t length = 0;
  while (length < value.size && value.data[length] != 0) ++length;
  if (length == 0 || length + 2 > size) return Directory::Unusable;  // room for a separator and the NUL
  std::memcpy(text, value.data, length);
  text[length] = 0;
  return Directory::Read;
}

}  // namespace

bool IsAcceptableTraceDirectory(const char *path) {
  if (path == nullptr || !IsAbsolute(path) || HasDotComponent(path)) return false;
  for (const char *p = path; *p != 0; ++p) {
    // Without the cast, bytes from 0x80 up would be negative where char is signed, and would be
    // refused as control characters.
    if (static_cast<unsigned char>(*p) < 0x20) return false;
  }
  return true;
}

bool TraceDirectoryIfOn(PathChar *directory, DWORD size) {
  RegistryKey key(HKEY_LOCAL_MACHINE);
  DWORD on = 0;
  if (key.ReadDword(kSettleDelaySubkey, kTraceValueName, &on) != 1 || on == 0) return false;

  char text[kPathCapacity];
  switch (ReadDirectoryValue(key, text, sizeof text)) {
    case Directory::Absent:
      return OwnModuleDirectory(directory, size);
    case Directory::Unusable:
      return false;
    case Directory::Read:
      break;
  }
  if (!IsAcceptableTraceDirectory(text)) return false;
  const size_t length = std::strlen(text);
  // The accepted path is absolute and so never empty, which keeps length - 1 in range.
  if (!IsSeparator(text[length - 1])) {
#ifdef _WIN32
    text[length] = '\\';
#else
    text[length] = '/';
#endif
    text[length + 1] = 0;
  }
  return PathFromText(text, directory, size);
}

}  // namespace torva::trace
