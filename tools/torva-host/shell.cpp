#include "shell.h"

#include <string>

#include "shell_commands.h"
#include "usage_error.h"

namespace torva::host {

int RunShell(HostWorld &world, std::istream &input, bool interactive) {
  ShellCommands commands(world, interactive);
  bool usageError = false;
  bool callFailed = false;
  int lineNumber = 0;
  for (std::string line;;) {
    if (interactive) commands.Prompt();
    if (!std::getline(input, line)) {
      if (interactive) world.console.Out("");
      break;
    }
    ++lineNumber;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const size_t first = line.find_first_not_of(" \t");
    if (first == std::string::npos || line[first] == '#') continue;
    if (!interactive) world.console.Out("> " + ShellCommands::Echo(line.substr(first)));
    try {
      const LineResult result = commands.Run(line);
      if (result == LineResult::kQuit) break;
      if (result == LineResult::kCallFailed) callFailed = true;
    } catch (const UsageError &error) {
      usageError = true;
      world.console.Error("line " + std::to_string(lineNumber) + ": " + error.what());
    }
  }
  if (!commands.Finish()) callFailed = true;
  if (usageError) return kExitUsage;
  return callFailed ? kExitCallFailed : kExitSuccess;
}

}  // namespace torva::host
