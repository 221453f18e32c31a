// The two trusted places from which the connector loads its companion
// libraries: the directory that holds this library's own module file, and the
// system directory. Both are written into the caller's buffer, so that
// finding them allocates nothing.
#pragma once

#include "platform/win32.h"

namespace torva {

// The directory of this library's own module file, with its trailing
// separator. False (and an empty buffer) when the path cannot be found or
// does not fit.
bool OwnModuleDirectory(char *buffer, DWORD size);

// The system directory as GetSystemDirectoryA gives it, with a trailing
// separator. False (and an empty buffer) when it cannot be had or does not
// fit.
bool SystemDirectory(char *buffer, DWORD size);

// Writes `directory` followed by `fileName` into `buffer`; false (and an
// empty buffer) when the result does not fit.
bool JoinPath(char *buffer, DWORD size, const char *directory, const char *fileName);

}  // namespace torva
