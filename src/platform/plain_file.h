// Plain files by full path in the platform's path characters (see
// module_directory.h): UTF-16 through the C runtime's wide calls on Windows,
// UTF-8 elsewhere. Used for the trace, the one file the connector writes.
#pragma once

#include <cstdio>

#include "platform/module_directory.h"

namespace torva {

struct PlainFileCloser {
  void operator()(std::FILE *file) const { std::fclose(file); }
};

// Opens `path` for appending in binary mode, creating it when it is missing;
// null when it cannot be opened.
std::FILE *OpenForAppend(const PathChar *path);

// Moves `from` over `to` (removing `to` first, as a rename on Windows does
// not replace). False when `from` could not be renamed.
bool MoveOver(const PathChar *from, const PathChar *to);

// `text`, an 8-bit path in the system's code page, in the platform's path
// characters; false (and an empty buffer) when it does not fit.
bool PathFromText(const char *text, PathChar *buffer, DWORD size);

}  // namespace torva
