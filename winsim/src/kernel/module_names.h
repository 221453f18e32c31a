// How a Windows module file name maps to a shared object of this platform:
// "Name.dll" is "libName.so" in the same directory ("dir/Name.dll" and
// "dir\\Name.dll" are "dir/libName.so"); the extension's case does not
// matter; a name without extension is taken as "Name.dll", as Windows
// appends ".dll"; a name that already ends in ".so" stays as it is.
#pragma once

#include <string>

namespace winsim {

std::string SharedObjectName(const std::string &moduleFileName);

// True when the name carries a directory (either separator).
bool HasDirectory(const std::string &moduleFileName);

}  // namespace winsim
