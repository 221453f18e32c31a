// The shell's simulator commands: plug, unplug, suspend, resume, swipe,
// teach, registry and debug. The Linux build runs them on the simulated
// machine; the Windows build has none, and each is a usage error there.
#pragma once

#include <string>
#include <vector>

namespace torva::host {

class Simulator;

inline bool IsSimulatorCommand(const std::string &word) {
  for (const char *command : {"plug", "unplug", "suspend", "resume", "swipe", "teach", "registry", "debug"}) {
    if (word == command) return true;
  }
  return false;
}

// Runs one; true when the simulator did what was asked. `rest` is the line
// after the command word. Bad arguments raise a UsageError.
bool RunSimulatorCommand(Simulator *simulator, const std::string &word, const std::vector<std::string> &arguments,
                         const std::string &rest);

}  // namespace torva::host
