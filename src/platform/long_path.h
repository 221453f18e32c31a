// The form in which a full path of any length reaches the wide loading calls
// (LoadLibraryW). A plain path works only while shorter than MAX_PATH
// characters; the "\\?\" prefix lifts that limit. A pure function, so that
// its cases are tested on every platform: Wine does not enforce the limit,
// so a load alone would not show a path left unprefixed.
#pragma once

#include <cstddef>

namespace torva {

// Writes into `buffer` (room for `size` characters, its terminator
// included) the form of the full path `path` to load:
//   shorter than MAX_PATH, or prefixed already ("\\?\...")  as it is
//   a drive path "C:\..." of MAX_PATH characters or more     "\\?\C:\..."
//   a share "\\server\share\..." of as many                  "\\?\UNC\server\share\..."
// False, and an empty buffer, when the result does not fit.
bool LongPathForm(const wchar_t *path, wchar_t *buffer, size_t size);

}  // namespace torva
