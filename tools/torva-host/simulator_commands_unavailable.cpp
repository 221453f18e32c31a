// The Windows build talks to the real keyboard: there is no simulator, and
// each simulator command is a usage error.
#include "simulator_commands.h"

#include "usage_error.h"

namespace torva::host {

bool RunSimulatorCommand(Simulator *, const std::string &word, const std::vector<std::string> &, const std::string &) {
  throw UsageError(word + " needs the simulator (Linux build)");
}

}  // namespace torva::host
