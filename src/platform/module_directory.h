// The directory that holds this library's own module file, with its trailing
// separator: the one trusted place, besides the system directory, from which
// the connector loads its companion libraries.
#pragma once

#include <string>

namespace torva {

// Empty when the module's path cannot be found.
std::string OwnModuleDirectory();

}  // namespace torva
