// torva-host: the diagnostic host of torvaConnector. See usage.cpp for what
// it does and README.md ("The diagnostic host") for how it is used.
#include "arguments.h"
#include "commands.h"
#include "console.h"
#include "usage.h"
#include "usage_error.h"

int main(int argc, char **argv) {
  using namespace torva::host;
  Console console;
  Invocation invocation;
  try {
    invocation = ParseCommandLine(argc, argv);
  } catch (const UsageError &error) {
    console.Error(error.what());
    return kExitUsage;
  }
  if (invocation.options.help || invocation.command == "help") {
    for (const std::string &line : Usage()) console.Out(line);
    return kExitSuccess;
  }
  return RunCommand(invocation, console);
}
