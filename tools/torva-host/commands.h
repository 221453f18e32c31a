// The command line's commands: their arguments checked first (a usage
// error runs nothing), then the simulated machine set up (Linux), the
// connector loaded and the command run. Returns the exit code.
#pragma once

#include "arguments.h"
#include "console.h"

namespace torva::host {

int RunCommand(const Invocation &invocation, Console &console);

}  // namespace torva::host
