// The two trusted places from which the connector loads its companion
// libraries: the directory that holds this library's own module file, and the
// system directory. Both are written into the caller's buffer, so that
// finding them allocates nothing.
//
// Paths are in the platform's own path characters: UTF-16 through the wide
// calls on Windows, so that an install path outside the ANSI code page
// (C:\Kasse\Касса\ under code page 1252) or longer than MAX_PATH works;
// UTF-8 on the simulated platform, whose ANSI calls take any path.
#pragma once

#include "platform/win32.h"

namespace torva {

#ifdef _WIN32
using PathChar = wchar_t;
#else
using PathChar = char;
#endif

// Room for any path the connector builds: an install path well beyond
// MAX_PATH, its "\\?\" prefix and a library's file name.
constexpr DWORD kPathCapacity = 2048;

// The directory of this library's own module file, with its trailing
// separator. False (and an empty buffer) when the path cannot be found or
// does not fit.
bool OwnModuleDirectory(PathChar *buffer, DWORD size);

// The system directory as GetSystemDirectory gives it, with a trailing
// separator. False (and an empty buffer) when it cannot be had or does not
// fit.
bool SystemDirectory(PathChar *buffer, DWORD size);

// Writes `directory` followed by `fileName` (plain ASCII) into `buffer`;
// false (and an empty buffer) when the result does not fit.
bool JoinPath(PathChar *buffer, DWORD size, const PathChar *directory, const char *fileName);

// Loads the library at the full path `path`. On Windows a path of MAX_PATH
// characters or more gets the "\\?\" prefix that lifts the limit
// (platform/long_path.h).
HMODULE LoadLibraryAtPath(const PathChar *path);

}  // namespace torva
